// A NAVO start script that never ends: it and a child process of its own each write an empty
// file into the workspace's ticks/ every 50 ms, named "<process id>-<count>". The directory is
// made again when it is missing, as a build writing its output would. Tests put it in place of
// the template's scripts/start.ts to stand for a slow step of a start.
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";

const dir = resolve("ticks");
const ticker = `const fs = require("node:fs"); let n = 0;
setInterval(() => {
  try { fs.mkdirSync(${JSON.stringify(dir)}, { recursive: true });
        fs.writeFileSync(${JSON.stringify(dir)} + "/" + process.pid + "-" + n++, ""); } catch {}
}, 50);`;
spawn(process.execPath, ["-e", ticker], { stdio: "ignore" });
let n = 0;
setInterval(() => {
  try {
    mkdirSync(dir, { recursive: true });
    writeFileSync(`${dir}/${process.pid}-${n++}`, "");
  } catch {}
}, 50);
