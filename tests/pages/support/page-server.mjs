// A static server for the page files on 127.0.0.1 and an ephemeral port.
import http from "node:http";
import fs from "node:fs/promises";
import path from "node:path";
import zlib from "node:zlib";

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
};

// Page files live flat in one directory; nothing else is served.
const PAGE_PATH = /^\/[A-Za-z0-9_-][A-Za-z0-9._-]*$/;

function pngChunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(zlib.crc32(body));
  return Buffer.concat([length, body, crc]);
}

// A stand-in mark for trees without the drawn brand image: a pastel ring.
export function placeholderBrandImage(size = 128) {
  const rows = [];
  const centre = (size - 1) / 2;
  for (let y = 0; y < size; y += 1) {
    const row = Buffer.alloc(1 + size * 4);
    for (let x = 0; x < size; x += 1) {
      const dx = x - centre;
      const dy = y - centre;
      const radius = Math.hypot(dx, dy) / (size / 2);
      if (radius < 0.55 || radius > 0.95) continue;
      const hue = (Math.atan2(dy, dx) / (2 * Math.PI) + 1) % 1;
      const channel = (shift) => Math.round(190 + 55 * Math.cos(2 * Math.PI * (hue + shift)));
      row.set([channel(0), channel(1 / 3), channel(2 / 3), 255], 1 + x * 4);
    }
    rows.push(row);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk("IHDR", header),
    pngChunk("IDAT", zlib.deflateSync(Buffer.concat(rows))),
    pngChunk("IEND", Buffer.alloc(0)),
  ]);
}

async function readPage(pagesDir, pathname) {
  try {
    return await fs.readFile(path.join(pagesDir, pathname));
  } catch (error) {
    if (error.code === "ENOENT" && pathname === "/brand-icon.png") return placeholderBrandImage();
    if (error.code === "ENOENT") return null;
    throw error;
  }
}

export async function startPageServer(pagesDir) {
  const server = http.createServer(async (request, response) => {
    const { pathname } = new URL(request.url, "http://127.0.0.1");
    let body = null;
    try {
      if (request.method === "GET" && PAGE_PATH.test(pathname)) body = await readPage(pagesDir, pathname);
    } catch (error) {
      response.writeHead(500, { "content-type": "text/plain" }).end(String(error));
      return;
    }
    if (body === null) {
      response.writeHead(404, { "content-type": "text/plain" }).end("not found");
      return;
    }
    const type = CONTENT_TYPES[path.extname(pathname)] ?? "application/octet-stream";
    response.writeHead(200, { "content-type": type, "cache-control": "no-store" }).end(body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
