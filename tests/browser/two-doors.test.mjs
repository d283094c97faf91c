// One store, two doors: ZELKOR.OCX in zelkor-host under Wine (the control's protocol) and
// the sample page in Chromium (tus) upload the same folder into the same place on one
// server. The same names get the same answers (the control is asked, the page's grant
// decides), copies are numbered as one series whichever door made them, and the metrics
// count both. Then one large file through each door, for the throughput figure.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync, readFileSync, mkdtempSync, existsSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { execFileSync, spawnSync } from "node:child_process";
import { workspace, signGrant, startServer, stopAll, patternBytes, OUTPUT, REPO } from "./lib/zelkor.mjs";
import { servePage, launchChromium, uploadFolder } from "./lib/page.mjs";

const PREFIX = join(OUTPUT, "wineprefix-two-doors");
const HOST = join(REPO, "tests/browser/lib/wine-host.sh");
const wineEnv = { ...process.env, WINEPREFIX: PREFIX, WINEARCH: "win32", WINEDEBUG: "-all" };

after(async () => {
  await stopAll();
  spawnSync("wineserver", ["-k"], { env: wineEnv });  // this prefix's own wineserver only
});

// Names of the control's own tests (code page 936: the control's names travel as such).
const NAMES = ["课件一.txt", "誠信.txt"];

function winPath(path) { return "Z:" + path.replace(/\//g, "\\"); }

// zelkor-host runs the commands as a page would drive the control; its lines come back.
function runControl(commands) {
  const dir = mkdtempSync(join(tmpdir(), "zkt-host-"));
  const file = join(dir, "commands.txt");
  writeFileSync(file, execFileSync("iconv", ["-f", "UTF-8", "-t", "GBK"], { input: commands.join("\r\n") + "\r\n" }));
  const run = spawnSync(HOST, [PREFIX, file], { maxBuffer: 1 << 24, timeout: 240000 });
  rmSync(dir, { recursive: true, force: true });
  const text = new TextDecoder("gbk").decode(run.stdout);
  assert.equal(run.status, 0, text + run.stderr);
  return text.split(/\r?\n/);
}

function controlSetup(server, folder) {
  return [`call SetIPPort 127.0.0.1 ${server.port}`, "call SetUploadPath shared", "call SetFilterFileName .*",
          "call ShowUploadType bool:0 2", `path "${winPath(folder)}"`, `answer "folder:${winPath(folder)}"`, "browse"];
}

function writeFolder(parent, version) {
  const folder = join(parent, `v${version}`, "资料");
  const files = {};
  NAMES.forEach((name, i) => {
    files[name] = patternBytes(1000 + 17 * i + version, 40 + 10 * version + i);
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, name), files[name]);
  });
  return { folder, files };
}

function copyName(name, n) {
  const dot = name.lastIndexOf(".");
  return `${name.slice(0, dot)} (${n})${name.slice(dot)}`;
}

test("the control and a browser upload into one folder: same answers, one series of copies, both counted", async () => {
  for (const tool of ["wine", "iconv"]) assert.equal(spawnSync("sh", ["-c", `command -v ${tool}`]).status, 0, `${tool} is missing`);
  assert.ok(existsSync(join(REPO, "build/win/host/zelkor-host.exe")), "build build/win first (scripts/build)");
  const ws = workspace("two-doors");
  const local = join(ws.dir, "local");  // the user's own disk
  const hookLog = join(ws.dir, "events.jsonl");
  const page = await servePage();
  const server = await startServer(ws, { args: ["--http-origin", page.origin, "--on-stored", `cat >> '${hookLog}'`] });
  const stored = (name) => readFileSync(join(ws.root, "shared/资料", name));
  const browser = await launchChromium();
  const viaPage = async (folder, conflict) => {
    page.set({ endpoint: server.endpoint, grant: signGrant(ws.key, { prefix: "shared", conflict }) });
    const tab = await browser.newPage();
    await tab.goto(page.url);
    const state = await uploadFolder(tab, folder);
    await tab.close();
    return state;
  };
  try {
    // 1. The control stores the folder.
    const v1 = writeFolder(local, 1);
    let out = runControl([...controlSetup(server, v1.folder), "call StartUpload", "wait UploadFinished 60000"]);
    assert.ok(out.includes("event UploadFinished bool:-1"), out.join("\n"));
    for (const name of NAMES) assert.deepEqual(stored(name), v1.files[name]);

    // 2. The page, with a grant that keeps both: copies named as the control names them.
    const v2 = writeFolder(local, 2);
    assert.equal(await viaPage(v2.folder, "copy"), "done");
    for (const name of NAMES) assert.deepEqual(stored(copyName(name, 1)), v2.files[name]);

    // 3. The control again: it is asked for each, "keep both" (the question closed), and its
    //    copies go on with the next number in the same series.
    const v3 = writeFolder(local, 3);
    out = runControl([...controlSetup(server, v3.folder), "answer 2", "answer 2", "call StartUpload",
                      "wait UploadFinished 60000"]);
    assert.equal(out.filter((l) => l.startsWith("dialog-answered 2")).length, 2, out.join("\n"));
    for (const name of NAMES) assert.deepEqual(stored(copyName(name, 2)), v3.files[name]);

    // 4. A grant that refuses a taken name: the page's files fail, nothing changes.
    const v4 = writeFolder(local, 4);
    assert.equal(await viaPage(v4.folder, "refuse"), "failed");
    // 5. Replace, through each door: the control answers "替换" (replace), the page's grant replaces.
    out = runControl([...controlSetup(server, v4.folder), "answer 217", "answer 217", "call StartUpload",
                      "wait UploadFinished 60000"]);
    assert.ok(out.includes("event UploadFinished bool:-1"), out.join("\n"));
    for (const name of NAMES) assert.deepEqual(stored(name), v4.files[name]);
    const v5 = writeFolder(local, 5);
    assert.equal(await viaPage(v5.folder, "replace"), "done");
    for (const name of NAMES) assert.deepEqual(stored(name), v5.files[name]);
    for (const name of NAMES) assert.ok(!existsSync(join(ws.root, "shared/资料", copyName(name, 3))));

    const m = await server.metrics();
    assert.equal(m.get('zelkor_files_total{outcome="stored"}'), 6);  // control (1, 5), page (5)
    assert.equal(m.get('zelkor_files_total{outcome="copy"}'), 4);    // page (2), control (3)
    assert.equal(m.get('zelkor_http_uploads_total{event="finished"}'), 4);
    assert.equal(m.get('zelkor_http_refusals_total{reason="conflict"}'), 2);
    for (let i = 0; i < 400 && readFileSync(hookLog, "utf8").trim().split("\n").length < 10; i++)
      await new Promise((r) => setTimeout(r, 25));
    const events = readFileSync(hookLog, "utf8").trim().split("\n").map((l) => JSON.parse(l));
    // The hook hears of every stored file, from either door: the control's 6, the page's 4.
    assert.deepEqual(events.map((e) => e.protocol).sort(), [...Array(4).fill("tus"), ...Array(6).fill("zelkor")]);
  } finally {
    await browser.close();
    await page.close();
  }
  await server.stop();
  ws.remove();
});

test("throughput of one large file: the page against the control, over loopback, to one server", async () => {
  const ws = workspace("throughput");
  const local = join(ws.dir, "local");
  const size = 128 * 1024 * 1024;
  const folder = join(local, "big");
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "large.bin"), patternBytes(size, 99));
  const page = await servePage();
  const server = await startServer(ws, { args: ["--http-origin", page.origin] });
  // The control: the server's own log line times it from the announce to the durable end.
  runControl([...controlSetup(server, folder), "call StartUpload", "wait UploadFinished 120000"]);
  // The page: from its request to create the upload to the last answer, timed in the page.
  page.set({ endpoint: server.endpoint, grant: signGrant(ws.key, { prefix: "page", maxBytes: size }) });
  const browser = await launchChromium();
  let pageSeconds;
  try {
    const tab = await browser.newPage();
    await tab.goto(page.url);
    await tab.evaluate(() => {
      window.zelkorUppy.on("upload", () => { window.zelkorStart = performance.now(); });
      window.zelkorUppy.on("complete", () => { window.zelkorSeconds = (performance.now() - window.zelkorStart) / 1000; });
    });
    assert.equal(await uploadFolder(tab, folder, 240000), "done");
    pageSeconds = await tab.evaluate(() => window.zelkorSeconds);
  } finally {
    await browser.close();
    await page.close();
  }
  assert.deepEqual(readFileSync(join(ws.root, "page/big/large.bin")), readFileSync(join(folder, "large.bin")));
  assert.deepEqual(readFileSync(join(ws.root, "shared/big/large.bin")), readFileSync(join(folder, "large.bin")));
  const control = /file "shared\/big\/large.bin" \d+ bytes: stored in ([\d.]+) s/.exec(server.log);
  assert.ok(control, server.log);
  const controlRate = size / Number(control[1]) / 1e6, pageRate = size / pageSeconds / 1e6;
  console.log(`# one ${size >> 20} MiB file over loopback: control ${controlRate.toFixed(1)} MB/s, ` +
              `page (Chromium, tus) ${pageRate.toFixed(1)} MB/s, ratio page/control ${(pageRate / controlRate).toFixed(2)} ` +
              `(server ${process.env.ZELKOR_SERVER_BIN ? "given" : "of the test build, sanitizers on"})`);
  await server.stop();
  ws.remove();
});
