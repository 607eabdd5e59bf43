// The NAVO apps service: the catalogue of installed apps.
//   node node_modules/tsx/dist/cli.mjs server/apps/index.ts --port=9502
import { HOST, portFromArgs, sendJson, serve } from "../shared/http.ts";

const port = portFromArgs(process.argv.slice(2), "NAVO_APPS_PORT");

const APPS = [
  { id: "notes", name: "Notes" },
  { id: "files", name: "Files" },
];

serve("apps", port, (request, response) => {
  const url = new URL(request.url ?? "/", `http://${HOST}:${port}`);
  if (url.pathname === "/apps/health") {
    sendJson(response, 200, { status: "ok", service: "apps", port });
  } else if (url.pathname === "/apps/list") {
    sendJson(response, 200, { apps: APPS });
  } else {
    sendJson(response, 404, { error: "not found" });
  }
});
