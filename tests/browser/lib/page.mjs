// The sample page as a site serves it (the built page, its endpoint and grant written into
// it, from an origin of its own), and Debian's Chromium driven by playwright-core.
import { createServer } from "node:http";
import { readFileSync, existsSync } from "node:fs";
import { join, normalize } from "node:path";
import { execFileSync } from "node:child_process";
import { chromium } from "playwright-core";
import { OUTPUT } from "./zelkor.mjs";

export const PAGE_DIR = process.env.ZELKOR_PAGE_DIR || join(OUTPUT, "page");  // where browser-test builds it

const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css" };

// Serves PAGE_DIR on a free loopback port; the page gets the endpoint and grant given to
// set(), as a site's template would write them.
export async function servePage() {
  const template = readFileSync(join(PAGE_DIR, "browser-upload.html"), "utf8");
  let page = template;
  let grantSource = null, grantsHandedOut = 0;
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname));
    if (path === "/grant" && grantSource) {  // the site's own URL for a fresh grant
      grantsHandedOut++;
      res.writeHead(200, { "Content-Type": "text/plain" }).end(grantSource());
      return;
    }
    if (path === "/" || path === "/browser-upload.html") {
      res.writeHead(200, { "Content-Type": TYPES[".html"] }).end(page);
      return;
    }
    const file = join(PAGE_DIR, path);
    if (!file.startsWith(PAGE_DIR) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": TYPES[path.slice(path.lastIndexOf("."))] || "application/octet-stream" })
      .end(readFileSync(file));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const origin = `http://127.0.0.1:${server.address().port}`;
  // With fresh, the page also names /grant (data-grant-url), which hands out fresh().
  const set = ({ endpoint, grant, fresh = null }) => {
    grantSource = fresh;
    page = template.replace(/data-endpoint="[^"]*"/, `data-endpoint="${endpoint}"`)
      .replace(/data-grant="[^"]*"/, `data-grant="${grant}"${fresh ? ' data-grant-url="/grant"' : ""}`);
  };
  return {
    origin, url: `${origin}/browser-upload.html`, set, grantsHandedOut: () => grantsHandedOut,
    close: () => new Promise((r) => server.close(r)),
  };
}

function chromiumPath() {
  if (process.env.ZELKOR_CHROMIUM) return process.env.ZELKOR_CHROMIUM;
  return execFileSync("sh", ["-c", "command -v chromium || command -v chromium-browser"], { encoding: "utf8" }).trim();
}

// Debian's Chromium, never a downloaded one; its sandbox stays on unless we are root, where
// Chromium does not start with it.
export async function launchChromium() {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    chromiumSandbox: process.getuid?.() !== 0,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
}

// Picks a whole folder in the dashboard's folder input, starts the upload, waits for the end.
export async function uploadFolder(page, folder, timeout = 120000) {
  await page.locator("input[webkitdirectory]").first().setInputFiles(folder);
  await page.locator(".uppy-StatusBar-actionBtn--upload").click();
  await page.locator("#zelkor-upload[data-state]").waitFor({ timeout });
  return page.locator("#zelkor-upload").getAttribute("data-state");
}
