// One Chromium and one page server for the whole run; a fresh browser context per page.
import fs from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { startPageServer } from "./page-server.mjs";
import { installPageApiDouble } from "./page-api-double.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

export const PAGES_DIR = process.env.VELMORA_PAGES_DIR ?? path.resolve(here, "../../../pages");
export const ARTIFACTS_DIR = process.env.VELMORA_PAGE_ARTIFACTS ?? path.resolve(here, "../../artifacts/pages");
const CHROMIUM = process.env.VELMORA_CHROMIUM ?? "/usr/bin/chromium";

// Playwright gives each launch a fresh temporary --user-data-dir of its own.
const CHROMIUM_FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// Inner sizes of the windows that show the pages.
export const WINDOW_SIZES = {
  "index.html": { width: 960, height: 640 },
  "backups.html": { width: 760, height: 640 },
  "about.html": { width: 440, height: 470 },
};

export class PageSuite {
  #browser = null;
  #server = null;
  #contexts = [];
  #pageErrors = [];
  #home = null;

  async start() {
    this.#server = await startPageServer(PAGES_DIR);
    // The browser keeps its caches and settings in a home of its own, never the user's.
    this.#home = await fs.mkdtemp(path.join(os.tmpdir(), "velmora-pages-"));
    const env = { ...process.env, HOME: this.#home };
    for (const name of ["XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"]) {
      env[name] = path.join(this.#home, name.toLowerCase());
      await fs.mkdir(env[name], { mode: 0o700 });
    }
    this.#browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS, env });
  }

  async stop() {
    await this.#browser?.close();
    await this.#server?.close();
    if (this.#home) await fs.rm(this.#home, { recursive: true, force: true });
  }

  get origin() {
    return this.#server.origin;
  }

  // Opens a page file with its query, the page API double installed first.
  // `api`: the double's configuration; `clock`: install a controllable clock;
  // `initScripts`: further scripts to run before the page's own; `prepare(page)`: a hook before
  // navigation; `waitUntil`: the navigation event to wait for.
  async open(address, { api = {}, clock = false, initScripts = [], prepare, waitUntil = "load" } = {}) {
    const file = address.split("?")[0];
    const context = await this.#browser.newContext({ viewport: WINDOW_SIZES[file] ?? { width: 800, height: 600 } });
    this.#contexts.push(context);
    const page = await context.newPage();
    page.on("pageerror", (error) => this.#pageErrors.push(`${address}: ${error.message}`));
    page.on("response", (response) => {
      if (response.status() >= 400 && !response.url().endsWith("/favicon.ico")) {
        this.#pageErrors.push(`${address}: ${response.status()} for ${response.url()}`);
      }
    });
    await page.addInitScript(installPageApiDouble, api);
    for (const script of initScripts) await page.addInitScript({ content: script });
    if (clock) await page.clock.install();
    if (prepare) await prepare(page);
    await this.navigate(page, address, { waitUntil });
    return page;
  }

  // Loads another address in an open page; its double starts afresh with the same answers.
  async navigate(page, address, { waitUntil = "load" } = {}) {
    await page.goto(`${this.origin}/${address}`, { waitUntil });
  }

  // Closes every context of the finished test; uncaught page errors and failed loads fail it.
  async closePages() {
    const contexts = this.#contexts.splice(0);
    await Promise.all(contexts.map((context) => context.close()));
    const errors = this.#pageErrors.splice(0);
    if (errors.length > 0) throw new Error(`uncaught page errors:\n${errors.join("\n")}`);
  }

  async screenshot(page, name) {
    await fs.mkdir(ARTIFACTS_DIR, { recursive: true });
    const file = path.join(ARTIFACTS_DIR, `${name}.png`);
    await page.screenshot({ path: file, animations: "disabled" });
    return file;
  }
}

// Calls the double recorded in the page, optionally of one kind or command only.
export async function recordedCalls(page, filter = {}) {
  const calls = await page.evaluate(() => window.__double.calls);
  return calls.filter(
    (call) => (!filter.kind || call.kind === filter.kind) && (!filter.command || call.command === filter.command),
  );
}

export async function releaseHeld(page, outcome) {
  await page.waitForFunction(() => window.__double.heldCount() > 0);
  await page.evaluate((value) => window.__double.release(value), outcome);
}

export const textOf = (page, id) => page.locator(`#${id}`).textContent();
export const classesOf = (page, selector) => page.locator(selector).evaluate((node) => [...node.classList]);
export const colourOf = (page, selector) => page.locator(selector).evaluate((node) => getComputedStyle(node).color);
