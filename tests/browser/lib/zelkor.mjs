// The test's own zelkor-server instances, grants signed as a site signs them, and the
// server's metrics; every process started here is stopped by stopAll().
import { spawn } from "node:child_process";
import { createHmac, randomBytes } from "node:crypto";
import { mkdtempSync, mkdirSync, writeFileSync, chmodSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";

export const REPO = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
export const SERVER = process.env.ZELKOR_SERVER_BIN || join(REPO, "build/native/server/zelkor-server");
export const OUTPUT = process.env.ZELKOR_TEST_OUTPUT || join(REPO, "build/browser-test");

const running = new Set();

// A folder of the test's own with a root for uploads and a grant key (mode 600).
export function workspace(name) {
  const dir = mkdtempSync(join(tmpdir(), `zkt-${name}-`));
  const root = join(dir, "root");
  mkdirSync(root);
  const keyFile = join(dir, "grant.key");
  const key = randomBytes(32).toString("hex");
  writeFileSync(keyFile, key + "\n");
  chmodSync(keyFile, 0o600);
  return { dir, root, keyFile, key, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

function b64url(bytes) {
  return Buffer.from(bytes).toString("base64url");
}

// The site's signing step (docs/browsers.md gives it in Python and PHP).
export function signGrant(key, { prefix = "", seconds = 600, expires, maxBytes = 1 << 30, conflict = "refuse" } = {}) {
  const payload = {
    prefix,
    expires: expires ?? Math.floor(Date.now() / 1000) + seconds,
    max_bytes: maxBytes,
    conflict,
  };
  const signed = "zg1." + b64url(JSON.stringify(payload));
  return signed + "." + b64url(createHmac("sha256", key).update(signed).digest());
}

// Starts zelkor-server and waits for its address lines; extra options after the defaults.
export async function startServer(ws, { args = [], httpPort = 0, name = "server" } = {}) {
  const argv = ["--root", ws.root, "--port", "0", "--metrics", "127.0.0.1:0",
                "--http", `127.0.0.1:${httpPort}`, "--grant-key-file", ws.keyFile, ...args];
  const child = spawn(SERVER, argv, { stdio: ["ignore", "pipe", "pipe"] });
  const server = { child, name, log: "", out: "", exited: null };
  running.add(server);
  child.stderr.on("data", (d) => { server.log += d; });
  child.on("exit", (code, signal) => { server.exited = { code, signal }; running.delete(server); });
  await new Promise((resolveStart, reject) => {
    const timer = setTimeout(() => reject(new Error(`${name} did not start: ${server.log}`)), 15000);
    child.stdout.on("data", (d) => {
      server.out += d;
      const http = /^http 127\.0\.0\.1:(\d+)$/m.exec(server.out);
      if (http) {
        clearTimeout(timer);
        server.port = Number(/^listening 127\.0\.0\.1:(\d+)$/m.exec(server.out)[1]);
        server.metricsPort = Number(/^metrics 127\.0\.0\.1:(\d+)$/m.exec(server.out)[1]);
        server.httpPort = Number(http[1]);
        server.endpoint = `http://127.0.0.1:${server.httpPort}/uploads/`;
        resolveStart();
      }
    });
    child.on("exit", () => { clearTimeout(timer); reject(new Error(`${name} exited: ${server.log}`)); });
  });
  server.kill = () => stopProcess(server, "SIGKILL");
  server.stop = () => stopProcess(server, "SIGTERM");
  server.metrics = () => metrics(server.metricsPort);
  return server;
}

async function stopProcess(server, signal) {
  if (server.exited) return server.exited;
  const done = new Promise((r) => server.child.once("exit", (code, sig) => r({ code, signal: sig })));
  server.child.kill(signal);
  return done;
}

export async function stopAll() {
  await Promise.all([...running].map((s) => stopProcess(s, "SIGKILL")));
}

// The samples of /metrics as a map from "name{labels}" to a number.
export async function metrics(port) {
  const text = await (await fetch(`http://127.0.0.1:${port}/metrics`)).text();
  const samples = new Map();
  for (const line of text.split("\n")) {
    if (!line || line.startsWith("#")) continue;
    const at = line.lastIndexOf(" ");
    samples.set(line.slice(0, at), Number(line.slice(at + 1)));
  }
  return samples;
}

// Bytes that tell their position apart (no run of equal blocks), seeded.
export function patternBytes(size, seed) {
  const out = Buffer.alloc(size);
  let x = (seed * 2654435761) >>> 0 || 1;
  for (let i = 0; i < size; i++) {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    out[i] = x & 0xff;
  }
  return out;
}

// A free loopback port, from the kernel.
export async function freePort() {
  const net = await import("node:net");
  return new Promise((r) => {
    const s = net.createServer().listen(0, "127.0.0.1", () => { const p = s.address().port; s.close(() => r(p)); });
  });
}
