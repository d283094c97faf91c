// The sample page (Uppy's dashboard and tus plugin, built from the committed lock file) in
// headless Chromium: a whole folder of tricky names is picked, uploaded and found byte for
// byte under the grant's folder; the finished page is saved as a picture.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync, readFileSync } from "node:fs";
import { join, dirname } from "node:path";
import { workspace, signGrant, startServer, stopAll, patternBytes, OUTPUT } from "./lib/zelkor.mjs";
import { servePage, launchChromium, uploadFolder } from "./lib/page.mjs";

after(stopAll);

// The control's own tests' Chinese names (one with a trail byte 0x5C in code page 936), the
// demo's chapters, and names that HTTP, URLs and base64 metadata could get wrong.
export const TRICKY = {
  "课件一.txt": 100,
  "誠信.txt": 101,
  "说明.txt": 2000,
  "第一章/讲义.pdf": 300000,
  "第一章/插图/封面.png": 60000,
  "第二章/课堂录像.mp4": 6 * 1024 * 1024 + 3,
  "附录/参考资料.zip": 1500000,
  "a b & c #1 %41+.txt": 7,
  "README": 5,
  "表情 😀.txt": 9,
  "空.txt": 0,
};

export function makeTrickyFolder(parent, name) {
  const folder = join(parent, name);
  let seed = 10;
  const files = {};
  for (const [relative, size] of Object.entries(TRICKY)) {
    const path = join(folder, relative);
    mkdirSync(dirname(path), { recursive: true });
    files[relative] = patternBytes(size, seed++);
    writeFileSync(path, files[relative]);
  }
  return { folder, files };
}

test("the page uploads a picked folder of tricky names byte for byte, and shows it done", async () => {
  const ws = workspace("page");
  const local = join(ws.dir, "picked");  // the user's own disk
  const { folder, files } = makeTrickyFolder(local, "资料");

  // The page's origin is the site's: the server lets that origin's pages upload (CORS).
  const page = await servePage();
  const server = await startServer(ws, { args: ["--http-origin", page.origin] });
  page.set({ endpoint: server.endpoint, grant: signGrant(ws.key, { prefix: "课程/7b", conflict: "copy", maxBytes: 64 << 20 }) });

  const browser = await launchChromium();
  try {
    const context = await browser.newContext({ viewport: { width: 900, height: 700 } });
    const tab = await context.newPage();
    const errors = [];
    tab.on("pageerror", (e) => errors.push(String(e)));
    tab.on("requestfailed", (r) => { if (!r.url().startsWith(server.endpoint)) errors.push(`${r.url()} ${r.failure()?.errorText}`); });
    await tab.goto(page.url);
    const state = await uploadFolder(tab, folder);
    mkdirSync(OUTPUT, { recursive: true });
    await tab.screenshot({ path: join(OUTPUT, "browser-upload-done.png"), fullPage: true });
    assert.equal(state, "done", await tab.locator("#zelkor-upload").innerText());
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await page.close();
  }
  for (const [relative, bytes] of Object.entries(files))
    assert.deepEqual(readFileSync(join(ws.root, "课程/7b/资料", relative)), bytes, relative);
  const m = await server.metrics();
  assert.equal(m.get('zelkor_http_uploads_total{event="finished"}'), Object.keys(TRICKY).length);
  await server.stop();
  ws.remove();
});

test("a page whose grant is about to end asks the site for a fresh one and goes on", async () => {
  const ws = workspace("page-grant");
  const local = join(ws.dir, "picked");  // the user's own disk
  const folder = join(local, "作业");
  mkdirSync(folder, { recursive: true });
  const bytes = patternBytes(70000, 77);
  writeFileSync(join(folder, "报告.txt"), bytes);
  const page = await servePage();
  const server = await startServer(ws, { args: ["--http-origin", page.origin] });
  // The grant in the page has ended already: only a fresh one from the site lets it upload.
  page.set({
    endpoint: server.endpoint,
    grant: signGrant(ws.key, { prefix: "hw", expires: Math.floor(Date.now() / 1000) - 5 }),
    fresh: () => signGrant(ws.key, { prefix: "hw", seconds: 600 }),
  });
  const browser = await launchChromium();
  try {
    const tab = await browser.newPage();
    await tab.goto(page.url);
    assert.equal(await uploadFolder(tab, folder), "done");
  } finally {
    await browser.close();
    await page.close();
  }
  assert.ok(page.grantsHandedOut() >= 1);
  assert.deepEqual(readFileSync(join(ws.root, "hw/作业/报告.txt")), bytes);
  assert.equal((await server.metrics()).get('zelkor_http_refusals_total{reason="grant_expired"}'), 0);
  await server.stop();
  ws.remove();
});
