// What both services share: the port from the command line, request logging to standard output,
// JSON answers and a clean end on SIGTERM/SIGINT.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";

export const HOST = "127.0.0.1";

export type Handler = (request: IncomingMessage, response: ServerResponse) => void | Promise<void>;

// Reads `--port=<n>` from the arguments; the environment variable is the fallback.
export function portFromArgs(argv: string[], fallbackVariable: string): number {
  const flag = argv.find((arg) => arg.startsWith("--port="));
  const text = flag !== undefined ? flag.slice("--port=".length) : process.env[fallbackVariable];
  const port = Number(text);
  if (text === undefined || !/^[0-9]+$/.test(text) || port < 1 || port > 65535) {
    process.stderr.write(`invalid or missing --port= (got ${JSON.stringify(text ?? null)})\n`);
    process.exit(2);
  }
  return port;
}

export function sendJson(response: ServerResponse, status: number, body: unknown): void {
  const text = JSON.stringify(body);
  response.writeHead(status, {
    "content-type": "application/json; charset=utf-8",
    "content-length": Buffer.byteLength(text),
    "cache-control": "no-store",
  });
  response.end(text);
}

export function serve(name: string, port: number, handler: Handler): Server {
  const server = createServer((request, response) => {
    const started = Date.now();
    response.on("finish", () => {
      console.log(
        `${new Date().toISOString()} ${name} ${request.method} ${request.url} ${response.statusCode} ${Date.now() - started}ms`,
      );
    });
    Promise.resolve(handler(request, response)).catch((error: unknown) => {
      console.error(`${name}: request failed: ${(error as Error).stack ?? error}`);
      if (!response.headersSent) sendJson(response, 500, { error: "internal error" });
      else response.destroy();
    });
  });
  server.on("error", (error) => {
    console.error(`${name}: cannot listen on ${HOST}:${port}: ${error.message}`);
    process.exit(1);
  });
  server.listen(port, HOST, () => {
    console.log(`${name} service listening on http://${HOST}:${port} (pid ${process.pid})`);
  });
  for (const signal of ["SIGTERM", "SIGINT"] as const) {
    process.on(signal, () => {
      console.log(`${name} service stopping (${signal})`);
      server.close(() => process.exit(0));
      server.closeAllConnections();
    });
  }
  return server;
}
