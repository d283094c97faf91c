// The signing examples of docs/browsers.md, taken from the page as a site's developer would
// copy them, make grants the real server takes (Python and PHP, as learning sites are written).
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { execFileSync } from "node:child_process";
import { workspace, startServer, stopAll, REPO } from "./lib/zelkor.mjs";
import { tusUpload } from "./lib/tus.mjs";

after(stopAll);

function example(language) {
  const doc = readFileSync(join(REPO, "docs/browsers.md"), "utf8");
  const block = new RegExp("```" + language + "\\n([\\s\\S]*?)```").exec(doc);
  assert.ok(block, `docs/browsers.md has a ${language} example`);
  const lines = block[1].split("\n").filter((l) => l.trim() && !l.trim().startsWith("#") && !l.trim().startsWith("//"));
  assert.ok(lines.length <= 22, `the ${language} example is about 20 lines (${lines.length})`);
  return block[1];
}

const cases = [
  ["python", "python3", (code, keyFile) => code.replace("/etc/zelkor-site/grant.key", keyFile) + "\nprint(grant)\n", "py"],
  ["php", "php", (code, keyFile) => code.replace("/etc/zelkor-site/grant.key", keyFile) + "\necho $grant, \"\\n\";\n", "php"],
];

for (const [language, interpreter, prepare, suffix] of cases) {
  test(`the ${language} signing example makes a grant the server takes`, async () => {
    const ws = workspace(`sign-${suffix}`);
    const script = join(ws.dir, `sign.${suffix}`);
    writeFileSync(script, prepare(example(language), ws.keyFile));
    const grant = execFileSync(interpreter, [script], { encoding: "utf8" }).trim();
    const server = await startServer(ws);
    await tusUpload(server.endpoint, Buffer.from("signed by the site"), { grant, metadata: { filename: "作业.txt" } });
    assert.equal(readFileSync(join(ws.root, "courses/2026/7b/u4711/作业.txt"), "utf8"), "signed by the site");
    const payload = JSON.parse(Buffer.from(grant.split(".")[1], "base64url"));
    assert.equal(payload.conflict, "copy");
    assert.ok(payload.expires > Date.now() / 1000 + 1700 && payload.expires <= Date.now() / 1000 + 1800);
    await server.stop();
    ws.remove();
  });
}
