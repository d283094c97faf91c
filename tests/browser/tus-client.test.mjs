// tus-js-client under Node against the real zelkor-server (--http): uploads arrive byte for
// byte under the grant's folder, resume after the server is killed and restarted, run 20
// at once, and every refusal (names, grants, limits, conflicts) is a clear 4xx that is
// counted and writes nothing.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync, writeFileSync, mkdirSync, chmodSync, statSync } from "node:fs";
import { holdingProxy } from "./lib/holding-proxy.mjs";
import { join } from "node:path";
import { spawnSync } from "node:child_process";
import { workspace, signGrant, startServer, stopAll, patternBytes, SERVER } from "./lib/zelkor.mjs";
import { tusUpload, statusOf } from "./lib/tus.mjs";

after(stopAll);

// Every file below dir, as paths relative to it, the server's own state folder left out.
function storedFiles(dir, base = dir) {
  const found = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    if (entry.name === ".zelkor-tmp-.uploads") continue;
    const path = join(dir, entry.name);
    if (entry.isDirectory()) found.push(...storedFiles(path, base));
    else found.push(path.slice(base.length + 1));
  }
  return found.sort();
}

function stateFiles(root) {
  const dir = join(root, ".zelkor-tmp-.uploads");
  return existsSync(dir) ? readdirSync(dir).sort() : [];
}

async function tus(method, server, path, headers = {}, body) {
  const response = await fetch(`http://127.0.0.1:${server.httpPort}${path}`, {
    method, body, headers: { "Tus-Resumable": "1.0.0", ...headers },
  });
  return { status: response.status, headers: response.headers, text: await response.text() };
}

async function createUpload(server, grant, length, name) {
  const created = await tus("POST", server, "/uploads/", {
    Authorization: `Bearer ${grant}`, "Upload-Length": String(length),
    "Upload-Metadata": `filename ${Buffer.from(name).toString("base64")}`,
  });
  assert.equal(created.status, 201, created.text);
  return created.headers.get("location");
}

test("an upload arrives byte for byte under the grant's folder, through the name rules", async () => {
  const ws = workspace("upload");
  const server = await startServer(ws);
  const grant = signGrant(ws.key, { prefix: "courses/7b", conflict: "refuse" });
  const data = patternBytes(3 * 1024 * 1024 + 17, 1);
  await tusUpload(server.endpoint, data, { grant, metadata: { filename: "誠信.txt", relativePath: "资料/课件/誠信.txt" } });
  assert.deepEqual(readFileSync(join(ws.root, "courses/7b/资料/课件/誠信.txt")), data);
  assert.deepEqual(storedFiles(ws.root), ["courses/7b/资料/课件/誠信.txt"]);
  const m = await server.metrics();
  assert.equal(m.get('zelkor_http_uploads_total{event="created"}'), 1);
  assert.equal(m.get('zelkor_http_uploads_total{event="finished"}'), 1);
  assert.equal(m.get('zelkor_files_total{outcome="stored"}'), 1);
  assert.equal(m.get("zelkor_stored_bytes_total"), data.length);
  assert.equal(m.get("zelkor_http_received_bytes_total"), data.length);
  // The finished upload keeps only its answer (info) and lock, no data.
  assert.ok(stateFiles(ws.root).every((f) => !f.endsWith(".part")), stateFiles(ws.root).join());
  assert.match(server.log, /file "courses\/7b\/资料\/课件\/誠信.txt" 3145745 bytes over http: stored/);
  await server.stop();
  ws.remove();
});

// The part's size on disk: what the server holds of an upload.
function partSizes(root) {
  const dir = join(root, ".zelkor-tmp-.uploads");
  return stateFiles(root).filter((f) => f.endsWith(".part")).map((f) => statSync(join(dir, f)).size);
}

test("an upload resumes where it stood after the server is killed mid-file and restarted", async () => {
  const ws = workspace("resume");
  let server = await startServer(ws);
  const httpPort = server.httpPort;
  const grant = signGrant(ws.key, { prefix: "in" });
  const data = patternBytes(48 * 1024 * 1024, 2);
  const half = data.length / 2;
  // The network stalls half-way through the body, so the kill always falls mid-file, with
  // exactly the first half on the server.
  const proxy = await holdingProxy(httpPort, half);
  let killedAt = 0, resumedOffset = -1, resumedAt = 0;
  const upload = tusUpload(`http://127.0.0.1:${proxy.port}/uploads/`, data, {
    grant, metadata: { filename: "big.bin" }, retryDelays: [0, 200, 400, 800, 1600],
    onAfterResponse: (req, res) => {
      if (killedAt && resumedOffset < 0 && req.getMethod() === "HEAD") {
        resumedOffset = Number(res.getHeader("Upload-Offset"));
        resumedAt = performance.now();
      }
    },
  });
  await proxy.heldAt;
  for (let i = 0; i < 400 && partSizes(ws.root)[0] !== half; i++) await new Promise((r) => setTimeout(r, 25));
  assert.deepEqual(partSizes(ws.root), [half], "the server holds the first half");
  killedAt = performance.now();
  await server.kill();
  server = await startServer(ws, { httpPort });
  await upload;
  await proxy.close();
  assert.equal(resumedOffset, half, "the client went on from where the server stood");
  assert.deepEqual(readFileSync(join(ws.root, "in/big.bin")), data);
  const m = await server.metrics();
  assert.equal(m.get('zelkor_http_uploads_total{event="resumed"}'), 1);
  assert.equal(m.get('zelkor_http_uploads_total{event="finished"}'), 1);
  assert.equal(m.get("zelkor_http_received_bytes_total"), data.length - half);
  console.log(`# resume after a kill: the client went on at byte ${resumedOffset} of ${data.length}, ` +
              `${(resumedAt - killedAt).toFixed(0)} ms after the kill (the restart included)`);
  await server.stop();
  ws.remove();
});

test("twenty uploads at once are each stored whole", async () => {
  const ws = workspace("parallel");
  // Twenty clients from one address, as a school behind NAT: the per-address cap is raised.
  const server = await startServer(ws, { args: ["--max-clients-per-address", "32"] });
  const grant = signGrant(ws.key, { prefix: "many" });
  const files = Array.from({ length: 20 }, (_, i) => ({ name: `f${i}/第${i}.bin`, data: patternBytes(512 * 1024 + i * 4099, 100 + i) }));
  await Promise.all(files.map((f) => tusUpload(server.endpoint, f.data, { grant, metadata: { relativePath: f.name } })));
  for (const f of files) assert.deepEqual(readFileSync(join(ws.root, "many", f.name)), f.data, f.name);
  const m = await server.metrics();
  assert.equal(m.get('zelkor_http_uploads_total{event="finished"}'), 20);
  assert.equal(m.get('zelkor_files_total{outcome="stored"}'), 20);
  await server.stop();
  ws.remove();
});

test("hostile names are refused with 400 and nothing is written", async () => {
  const ws = workspace("names");
  const server = await startServer(ws);
  const grant = signGrant(ws.key, { prefix: "safe" });
  const hostile = ["../../etc/passwd", "a/../../b.txt", "../x.txt", "a\\..\\..\\b.txt", "C:/windows/x.txt",
                   "a//b.txt", "a/./b.txt", ".zelkor-tmp-.uploads/x", "x\u0001y.txt", "dir/", "x:stream",
                   "//server/share/x", "k".repeat(256)];
  for (const name of hostile) {
    const error = await tusUpload(server.endpoint, Buffer.from("data"), { grant, metadata: { relativePath: name } })
      .then(() => null, (e) => e);
    assert.equal(statusOf(error), 400, `${JSON.stringify(name)}: ${error}`);
  }
  // Not UTF-8 (0xFF), and no name at all.
  const bad = await tus("POST", server, "/uploads/", { Authorization: `Bearer ${grant}`, "Upload-Length": "1",
                                                       "Upload-Metadata": `filename ${Buffer.from([0x61, 0xff]).toString("base64")}` });
  assert.equal(bad.status, 400);
  const none = await tus("POST", server, "/uploads/", { Authorization: `Bearer ${grant}`, "Upload-Length": "1" });
  assert.equal(none.status, 400);
  assert.deepEqual(storedFiles(ws.root), []);
  assert.deepEqual(stateFiles(ws.root), []);
  const m = await server.metrics();
  assert.equal(m.get('zelkor_http_refusals_total{reason="name"}'), hostile.length + 2);
  await server.stop();
  ws.remove();
});

test("forged, widened, expired and missing grants get 401, another folder's 403; all counted, none logged", async () => {
  const ws = workspace("grants");
  const server = await startServer(ws);
  const other = workspace("other-key");
  const good = signGrant(ws.key, { prefix: "p1" });
  const [version, payload, mac] = good.split(".");
  const widened = JSON.parse(Buffer.from(payload, "base64url"));
  widened.prefix = "";
  widened.max_bytes = 1 << 30;
  const cases = [
    ["missing", null, "grant_missing"],
    ["signed with another key", signGrant(other.key, { prefix: "p1" }), "grant_forged"],
    ["widened after signing", [version, Buffer.from(JSON.stringify(widened)).toString("base64url"), mac].join("."), "grant_forged"],
    ["not a grant", "hello", "grant_forged"],
    ["expired", signGrant(ws.key, { prefix: "p1", expires: Math.floor(Date.now() / 1000) - 1 }), "grant_expired"],
  ];
  for (const [what, grant, label] of cases) {
    const error = await tusUpload(server.endpoint, Buffer.from("x"), { grant, metadata: { filename: "a.txt" } })
      .then(() => null, (e) => e);
    assert.equal(statusOf(error), 401, what);
  }
  // A grant for another folder may not touch p1's upload; a replayed grant past its expiry is refused.
  const shortLived = signGrant(ws.key, { prefix: "p1", seconds: 2 });
  const location = await createUpload(server, shortLived, 10, "b.txt");
  const elsewhere = signGrant(ws.key, { prefix: "p2" });
  assert.equal((await tus("HEAD", server, location, { Authorization: `Bearer ${elsewhere}` })).status, 403);
  const patch = (grant, offset, body) => tus("PATCH", server, location, {
    Authorization: `Bearer ${grant}`, "Upload-Offset": String(offset), "Content-Type": "application/offset+octet-stream" }, body);
  assert.equal((await patch(elsewhere, 0, "01234")).status, 403);
  assert.equal((await patch(shortLived, 0, "01234")).status, 204);
  await new Promise((r) => setTimeout(r, 2600));
  assert.equal((await patch(shortLived, 5, "56789")).status, 401);
  // A fresh grant for the same folder (a reloaded page) goes on.
  assert.equal((await patch(good, 5, "56789")).status, 204);
  assert.equal(readFileSync(join(ws.root, "p1/b.txt"), "utf8"), "0123456789");

  const m = await server.metrics();
  assert.equal(m.get('zelkor_http_refusals_total{reason="grant_missing"}'), 1);
  assert.equal(m.get('zelkor_http_refusals_total{reason="grant_forged"}'), 3);
  assert.equal(m.get('zelkor_http_refusals_total{reason="grant_expired"}'), 2);
  assert.equal(m.get('zelkor_http_refusals_total{reason="grant_scope"}'), 2);
  for (const grant of [good, shortLived, elsewhere, cases[1][1], cases[2][1]]) {
    for (const part of grant.split(".").slice(1)) assert.ok(!server.log.includes(part), "a grant is in the log");
  }
  assert.deepEqual(storedFiles(ws.root), ["p1/b.txt"]);
  await server.stop();
  ws.remove();
  other.remove();
});

test("a grant's byte limit and the site's --max-file-size refuse with 413 before a byte is stored", async () => {
  const ws = workspace("limit");
  const server = await startServer(ws, { args: ["--max-file-size", "5000"] });
  const limited = signGrant(ws.key, { prefix: "lim", maxBytes: 1000 });
  const roomy = signGrant(ws.key, { prefix: "lim", maxBytes: 1 << 20 });
  const refused = [[limited, 1001, "byte_limit"], [roomy, 5001, "write_rule"]];
  for (const [grant, size] of refused) {
    const error = await tusUpload(server.endpoint, patternBytes(size, 3), { grant, metadata: { filename: `${size}.bin` } })
      .then(() => null, (e) => e);
    assert.equal(statusOf(error), 413, String(size));
  }
  await tusUpload(server.endpoint, patternBytes(1000, 4), { grant: limited, metadata: { filename: "1000.bin" } });
  assert.deepEqual(storedFiles(ws.root), ["lim/1000.bin"]);
  const m = await server.metrics();
  assert.equal(m.get('zelkor_http_refusals_total{reason="byte_limit"}'), 1);
  assert.equal(m.get('zelkor_write_refusals_total{rule="max_file_size"}'), 1);
  const options = await tus("OPTIONS", server, "/uploads/");
  assert.equal(options.headers.get("tus-max-size"), "5000");
  await server.stop();
  ws.remove();
});

test("a taken name follows the grant's policy: replace, copy named as the control's copies, refuse", async () => {
  const ws = workspace("conflict");
  const hookLog = join(ws.dir, "events.jsonl");
  const server = await startServer(ws, { args: ["--on-stored", `cat >> '${hookLog}'`] });
  mkdirSync(join(ws.root, "c"));
  writeFileSync(join(ws.root, "c/same.txt"), "old");
  const send = (conflict, text) => tusUpload(server.endpoint, Buffer.from(text),
    { grant: signGrant(ws.key, { prefix: "c", conflict }), metadata: { filename: "same.txt" } });
  await send("copy", "copy one");
  await send("copy", "copy two");
  const refused = await send("refuse", "never").then(() => null, (e) => e);
  assert.equal(statusOf(refused), 403);
  assert.equal(readFileSync(join(ws.root, "c/same.txt"), "utf8"), "old");
  await send("replace", "new");
  assert.equal(readFileSync(join(ws.root, "c/same.txt"), "utf8"), "new");
  assert.equal(readFileSync(join(ws.root, "c/same (1).txt"), "utf8"), "copy one");
  assert.equal(readFileSync(join(ws.root, "c/same (2).txt"), "utf8"), "copy two");
  // The hook runs off the uploads' path, one event after another: wait for the third.
  const lines = () => (existsSync(hookLog) ? readFileSync(hookLog, "utf8").trim().split("\n").filter(Boolean) : []);
  for (let i = 0; i < 400 && lines().length < 3; i++) await new Promise((r) => setTimeout(r, 25));
  await server.stop();
  const events = lines().map((l) => JSON.parse(l));
  assert.deepEqual(events.map((e) => [e.path, e.outcome, e.protocol]),
                   [["c/same (1).txt", "copy", "tus"], ["c/same (2).txt", "copy", "tus"], ["c/same.txt", "replaced", "tus"]]);

  // --no-replace wins over a grant that replaces.
  const strict = await startServer(ws, { args: ["--no-replace"] });
  const error = await tusUpload(strict.endpoint, Buffer.from("x"),
    { grant: signGrant(ws.key, { prefix: "c", conflict: "replace" }), metadata: { filename: "same.txt" } }).then(() => null, (e) => e);
  assert.equal(statusOf(error), 403);
  assert.equal((await strict.metrics()).get('zelkor_write_refusals_total{rule="no_replace"}'), 1);
  await strict.stop();
  ws.remove();
});

test("termination, expiry and checksums", async () => {
  const ws = workspace("ends");
  const server = await startServer(ws, { args: ["--http-upload-expiry", "2"] });
  const grant = signGrant(ws.key, { prefix: "e" });
  const auth = { Authorization: `Bearer ${grant}` };
  const body = { "Content-Type": "application/offset+octet-stream" };

  const ended = await createUpload(server, grant, 100, "ended.txt");
  assert.equal((await tus("PATCH", server, ended, { ...auth, ...body, "Upload-Offset": "0" }, "x".repeat(40))).status, 204);
  assert.equal((await tus("DELETE", server, ended, auth)).status, 204);
  assert.equal((await tus("HEAD", server, ended, auth)).status, 404);

  // A wrong checksum keeps nothing of the body; a right one keeps it.
  const summed = await createUpload(server, grant, 10, "summed.txt");
  const sha1 = (text) => `sha1 ${require_sha1(text)}`;
  const wrong = await tus("PATCH", server, summed, { ...auth, ...body, "Upload-Offset": "0", "Upload-Checksum": sha1("other") }, "01234");
  assert.equal(wrong.status, 460);
  assert.equal((await tus("HEAD", server, summed, auth)).headers.get("upload-offset"), "0");
  const right = await tus("PATCH", server, summed, { ...auth, ...body, "Upload-Offset": "0", "Upload-Checksum": sha1("01234") }, "01234");
  assert.equal(right.status, 204);
  assert.equal(right.headers.get("upload-offset"), "5");
  assert.equal((await tus("PATCH", server, summed, { ...auth, ...body, "Upload-Offset": "0" }, "01234")).status, 409);

  // No byte for longer than --http-upload-expiry: the upload goes, with its part.
  await new Promise((r) => setTimeout(r, 4500));
  assert.equal((await tus("HEAD", server, summed, auth)).status, 404);
  assert.deepEqual(stateFiles(ws.root), []);
  const m = await server.metrics();
  assert.equal(m.get('zelkor_http_uploads_total{event="terminated"}'), 1);
  assert.equal(m.get('zelkor_http_uploads_total{event="expired"}'), 1);
  assert.equal(m.get('zelkor_http_refusals_total{reason="checksum"}'), 1);
  assert.deepEqual(storedFiles(ws.root), []);
  await server.stop();
  ws.remove();
});

import { createHash } from "node:crypto";
function require_sha1(text) { return createHash("sha1").update(text).digest("base64"); }

test("creation-with-upload: the first bytes come with the creation; a first body past the length leaves nothing", async () => {
  const ws = workspace("with-creation");
  const server = await startServer(ws);
  const grant = signGrant(ws.key, { prefix: "w" });
  const whole = patternBytes(300000, 8), split = patternBytes(3 << 20, 9);
  // What the creating POST's answer says the upload holds already.
  const createdWith = [];
  const onAfterResponse = (req, res) => {
    if (req.getMethod() === "POST") createdWith.push(Number(res.getHeader("Upload-Offset")));
  };
  await tusUpload(server.endpoint, whole, { grant, metadata: { filename: "whole.bin" }, withCreation: true, onAfterResponse });
  await tusUpload(server.endpoint, split, { grant, metadata: { filename: "split.bin" }, withCreation: true,
                                            chunkSize: 1 << 20, onAfterResponse });
  assert.deepEqual(createdWith, [whole.length, 1 << 20]);
  assert.deepEqual(readFileSync(join(ws.root, "w/whole.bin")), whole);
  assert.deepEqual(readFileSync(join(ws.root, "w/split.bin")), split);
  const over = await tus("POST", server, "/uploads/", {
    Authorization: `Bearer ${grant}`, "Upload-Length": "3", "Upload-Metadata": `filename ${Buffer.from("o.txt").toString("base64")}`,
    "Content-Type": "application/offset+octet-stream" }, "four");
  assert.equal(over.status, 400, over.text);
  assert.ok(stateFiles(ws.root).every((f) => !f.endsWith(".part")), stateFiles(ws.root).join());
  assert.equal(stateFiles(ws.root).filter((f) => f.endsWith(".info")).length, 2);  // the two finished ones
  assert.deepEqual(storedFiles(ws.root), ["w/split.bin", "w/whole.bin"]);
  await server.stop();
  ws.remove();
});

test("one request writes an upload at a time (423 for another meanwhile); a POST with X-HTTP-Method-Override is a PATCH", async () => {
  const ws = workspace("lock");
  const server = await startServer(ws);
  const grant = signGrant(ws.key, { prefix: "l" });
  const auth = { Authorization: `Bearer ${grant}` };
  const location = await createUpload(server, grant, 2000, "locked.bin");
  // A body that stalls half-way holds the upload's lock.
  const net = await import("node:net");
  const socket = net.connect(server.httpPort, "127.0.0.1");
  await new Promise((r) => socket.once("connect", r));
  socket.write(`PATCH ${location} HTTP/1.1\r\nHost: x\r\nTus-Resumable: 1.0.0\r\nAuthorization: Bearer ${grant}\r\n` +
               "Upload-Offset: 0\r\nContent-Type: application/offset+octet-stream\r\nContent-Length: 2000\r\n\r\n");
  socket.write(patternBytes(1000, 12));
  const body = { ...auth, "Content-Type": "application/offset+octet-stream" };
  let second;
  for (let i = 0; i < 200; i++) {  // until the stalled body's first half is on the server
    second = await tus("PATCH", server, location, { ...body, "Upload-Offset": "1000" }, "x");
    if (second.status === 423) break;
    await new Promise((r) => setTimeout(r, 25));
  }
  assert.equal(second.status, 423, second.text);
  socket.destroy();  // the network drops: the lock goes, the bytes stay
  let head;
  for (let i = 0; i < 200; i++) {
    head = await tus("HEAD", server, location, auth);
    if (head.headers.get("upload-offset") === "1000") break;
    await new Promise((r) => setTimeout(r, 25));
  }
  assert.equal(head.headers.get("upload-offset"), "1000");
  const rest = await tus("POST", server, location, { ...body, "X-HTTP-Method-Override": "PATCH", "Upload-Offset": "1000" },
                         patternBytes(2000, 12).subarray(1000));
  assert.equal(rest.status, 204, rest.text);
  assert.deepEqual(readFileSync(join(ws.root, "l/locked.bin")), patternBytes(2000, 12));
  assert.equal((await server.metrics()).get('zelkor_http_refusals_total{reason="locked"}'), 1);
  await server.stop();
  ws.remove();
});

test("CORS: only the configured origins' pages may upload", async () => {
  const ws = workspace("cors");
  const server = await startServer(ws, { args: ["--http-origin", "https://learn.school.edu"] });
  const preflight = (origin) => fetch(server.endpoint, { method: "OPTIONS", headers: {
    Origin: origin, "Access-Control-Request-Method": "POST", "Access-Control-Request-Headers": "authorization, tus-resumable, upload-length, upload-metadata" } });
  const allowed = await preflight("https://learn.school.edu");
  assert.equal(allowed.status, 204);
  assert.equal(allowed.headers.get("access-control-allow-origin"), "https://learn.school.edu");
  assert.match(allowed.headers.get("access-control-allow-headers"), /Authorization/);
  assert.match(allowed.headers.get("access-control-allow-methods"), /PATCH/);
  const stranger = await preflight("https://evil.example");
  assert.equal(stranger.status, 403);
  assert.equal(stranger.headers.get("access-control-allow-origin"), null);
  const answer = await tus("POST", server, "/uploads/", { Origin: "https://learn.school.edu" });
  assert.equal(answer.status, 401);
  assert.equal(answer.headers.get("access-control-allow-origin"), "https://learn.school.edu");
  assert.match(answer.headers.get("access-control-expose-headers"), /Upload-Offset/);
  await server.stop();
  ws.remove();
});

test("the HTTP door does not start without a usable key, and stops within a second of SIGTERM mid-upload", async () => {
  const ws = workspace("start");
  const run = (args) => spawnSync(SERVER, ["--root", ws.root, "--port", "0", ...args], { encoding: "utf8" });
  const noKey = run(["--http", "127.0.0.1:0"]);
  assert.equal(noKey.status, 2);
  assert.match(noKey.stderr, /--http needs --grant-key-file/);
  const open = join(ws.dir, "open.key");
  writeFileSync(open, "k".repeat(64));
  chmodSync(open, 0o644);
  const readable = run(["--http", "127.0.0.1:0", "--grant-key-file", open]);
  assert.equal(readable.status, 1);
  assert.match(readable.stderr, /may be read by other users/);
  const short = join(ws.dir, "short.key");
  writeFileSync(short, "k".repeat(31));
  chmodSync(short, 0o600);
  assert.match(run(["--http", "127.0.0.1:0", "--grant-key-file", short]).stderr, /fewer than 32 bytes/);
  assert.ok(!run(["--http", "127.0.0.1:0", "--grant-key-file", short]).stderr.includes("k".repeat(31)));

  const server = await startServer(ws);
  const grant = signGrant(ws.key, { prefix: "t" });
  const location = await createUpload(server, grant, 1 << 20, "slow.bin");
  // A body that stalls half-way, as a dropped network leaves it.
  const net = await import("node:net");
  const socket = net.connect(server.httpPort, "127.0.0.1");
  await new Promise((r) => socket.once("connect", r));
  socket.write(`PATCH ${location} HTTP/1.1\r\nHost: x\r\nTus-Resumable: 1.0.0\r\nAuthorization: Bearer ${grant}\r\n` +
               `Upload-Offset: 0\r\nContent-Type: application/offset+octet-stream\r\nContent-Length: ${1 << 20}\r\n\r\n`);
  socket.write(patternBytes(1000, 5));
  await new Promise((r) => setTimeout(r, 300));
  const begun = performance.now();
  const status = await server.stop();
  const took = performance.now() - begun;
  socket.destroy();
  assert.equal(status.code, 0);
  assert.ok(took < 1000, `stopped in ${took.toFixed(0)} ms`);
  // What came before the stop is kept for the client to resume.
  const again = await startServer(ws);
  assert.equal((await tus("HEAD", again, location, { Authorization: `Bearer ${grant}` })).headers.get("upload-offset"), "1000");
  await again.stop();
  ws.remove();
});
