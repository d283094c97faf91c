// Two zelkor-server instances on one shared root behind HAProxy (HTTP mode, health checks on
// /healthz): an upload begun on one instance is killed with it half-way and goes on on the
// other, from where the first stood, because the upload's state and lock are in the root.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync, readdirSync, statSync, readlinkSync } from "node:fs";
import { join } from "node:path";
import { spawn } from "node:child_process";
import { workspace, signGrant, startServer, stopAll, patternBytes, freePort, metrics } from "./lib/zelkor.mjs";
import { tusUpload } from "./lib/tus.mjs";
import { holdingProxy } from "./lib/holding-proxy.mjs";

let haproxy;
after(async () => {
  if (haproxy && haproxy.exitCode === null) haproxy.kill("SIGKILL");
  await stopAll();
});

async function waitFor(what, check, tries = 400) {
  for (let i = 0; i < tries; i++) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 25));
  }
  assert.fail(`waited in vain for ${what}`);
}

test("an upload begun on one instance behind HAProxy goes on on the other after the first dies", async () => {
  const ws = workspace("haproxy");
  const instances = {};
  for (const name of ["a", "b"]) instances[name] = await startServer(ws, { name, args: ["--shared-root", name] });
  const front = await freePort();
  const config = join(ws.dir, "haproxy.cfg");
  writeFileSync(config, `
global
    maxconn 200
defaults
    mode http
    timeout connect 2s
    timeout client 60s
    timeout server 60s
    retries 3
    option redispatch
frontend uploads
    bind 127.0.0.1:${front}
    default_backend zelkor
backend zelkor
    balance roundrobin
    option httpchk
    http-check send meth GET uri /healthz
    http-check expect status 200
    default-server inter 500ms fall 2 rise 2 observe layer4 error-limit 1 on-error mark-down
${Object.entries(instances).map(([n, s]) => `    server ${n} 127.0.0.1:${s.httpPort} check port ${s.metricsPort}`).join("\n")}
`);
  haproxy = spawn("haproxy", ["-db", "-f", config], { stdio: ["ignore", "ignore", "pipe"] });
  let haproxyLog = "";
  haproxy.stderr.on("data", (d) => { haproxyLog += d; });
  await waitFor("haproxy to listen", async () => {
    try { return (await fetch(`http://127.0.0.1:${front}/uploads/`, { method: "OPTIONS" })).status === 204; } catch { return false; }
  });

  const grant = signGrant(ws.key, { prefix: "shared" });
  const data = patternBytes(32 * 1024 * 1024, 7);
  const half = data.length / 2;
  const proxy = await holdingProxy(front, half);
  let killedAt = 0, resumedOffset = -1, resumedAt = 0;
  const upload = tusUpload(`http://127.0.0.1:${proxy.port}/uploads/`, data, {
    grant, metadata: { relativePath: "课件/第一章.bin" }, retryDelays: [0, 300, 600, 1200, 2400],
    onAfterResponse: (req, res) => {
      if (killedAt && resumedOffset < 0 && req.getMethod() === "HEAD") {
        resumedOffset = Number(res.getHeader("Upload-Offset"));
        resumedAt = performance.now();
      }
    },
  });
  await proxy.heldAt;
  const partDir = join(ws.root, ".zelkor-tmp-.uploads");
  const part = () => readdirSync(partDir).filter((f) => f.endsWith(".part")).map((f) => statSync(join(partDir, f)).size);
  await waitFor("the first half on the server", () => part()[0] === half);
  // The instance writing the upload (it holds the upload's lock) goes down hard.
  const lockName = readdirSync(partDir).find((f) => f.endsWith(".lock"));
  const holds = (s) => readdirSync(`/proc/${s.child.pid}/fd`).some((fd) => {
    try { return readlinkSync(`/proc/${s.child.pid}/fd/${fd}`).endsWith(lockName); } catch { return false; }
  });
  const first = Object.keys(instances).find((name) => holds(instances[name]));
  assert.ok(first, "one instance holds the upload's lock");
  const second = first === "a" ? "b" : "a";
  killedAt = performance.now();
  await instances[first].kill();
  await upload;
  await proxy.close();

  assert.equal(resumedOffset, half, "the other instance went on from where the first stood");
  assert.deepEqual(readFileSync(join(ws.root, "shared/课件/第一章.bin")), data);
  const m = await metrics(instances[second].metricsPort);
  assert.equal(m.get('zelkor_http_uploads_total{event="resumed"}'), 1);
  assert.equal(m.get('zelkor_http_uploads_total{event="finished"}'), 1);
  assert.equal(m.get("zelkor_http_received_bytes_total"), data.length - half);
  console.log(`# resume on another instance: at byte ${resumedOffset} of ${data.length}, ` +
              `${(resumedAt - killedAt).toFixed(0)} ms after the kill`);
  await instances[second].stop();
  haproxy.kill("SIGTERM");
  ws.remove();
});
