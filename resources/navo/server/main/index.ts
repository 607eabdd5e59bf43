// The main NAVO service: serves the built front end (gui/dist) and the /api endpoints.
//   node node_modules/tsx/dist/cli.mjs server/main/index.ts --port=9501
import { createReadStream } from "node:fs";
import { stat } from "node:fs/promises";
import { dirname, extname, join, normalize, sep } from "node:path";
import { fileURLToPath } from "node:url";

import { HOST, portFromArgs, sendJson, serve } from "../shared/http.ts";

const port = portFromArgs(process.argv.slice(2), "NAVO_SERVER_PORT");
const appsPort = Number(process.env.NAVO_APPS_PORT ?? "9502");
const distDir = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "gui", "dist");

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".ico": "image/x-icon",
};

// The file under gui/dist for a request path, or nothing when the path leaves that directory.
function distFile(pathname: string): string | undefined {
  let decoded: string;
  try {
    decoded = decodeURIComponent(pathname);
  } catch {
    return undefined;
  }
  if (decoded.includes("\0")) return undefined;
  const relative = normalize(decoded === "/" ? "/index.html" : decoded).replace(/^([/\\])+/, "");
  const file = join(distDir, relative);
  return file === distDir || file.startsWith(distDir + sep) ? file : undefined;
}

serve("main", port, async (request, response) => {
  const url = new URL(request.url ?? "/", `http://${HOST}:${port}`);
  if (url.pathname === "/api/health") {
    sendJson(response, 200, { status: "ok", service: "main", port });
    return;
  }
  if (url.pathname === "/api/apps") {
    try {
      const upstream = await fetch(`http://${HOST}:${appsPort}/apps/list`);
      sendJson(response, upstream.status, await upstream.json());
    } catch {
      sendJson(response, 502, { error: "apps service unavailable" });
    }
    return;
  }
  if (url.pathname.startsWith("/api/")) {
    sendJson(response, 404, { error: "not found" });
    return;
  }
  if (request.method !== "GET" && request.method !== "HEAD") {
    sendJson(response, 405, { error: "method not allowed" });
    return;
  }
  const file = distFile(url.pathname);
  const info = file ? await stat(file).catch(() => undefined) : undefined;
  if (!file || !info?.isFile()) {
    response.writeHead(404, { "content-type": "text/plain; charset=utf-8" });
    response.end("not found\n");
    return;
  }
  response.writeHead(200, {
    "content-type": TYPES[extname(file)] ?? "application/octet-stream",
    "content-length": info.size,
  });
  if (request.method === "HEAD") {
    response.end();
    return;
  }
  createReadStream(file).pipe(response);
});
