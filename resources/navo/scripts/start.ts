// Prepares the front end for one locale: merges the locale's messages with the branding of the
// workspace into gui/src/generated/locale.json, which the build bundles.
//
//   node node_modules/tsx/dist/cli.mjs scripts/start.ts <zh|en> [--force]
//
// Without --force an existing file for the same locale is kept as it is.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const LOCALES = ["zh", "en"] as const;
type Locale = (typeof LOCALES)[number];

const USAGE = "usage: start.ts <zh|en> [--force]";

function fail(message: string): never {
  process.stderr.write(`start.ts: ${message}\n${USAGE}\n`);
  process.exit(2);
}

function parseArgs(argv: string[]): { locale: Locale; force: boolean } {
  let locale: Locale | undefined;
  let force = false;
  for (const arg of argv) {
    if (arg === "--force") {
      force = true;
    } else if (arg.startsWith("-")) {
      fail(`unknown option ${JSON.stringify(arg)}`);
    } else if (locale !== undefined) {
      fail(`unexpected argument ${JSON.stringify(arg)}`);
    } else if ((LOCALES as readonly string[]).includes(arg)) {
      locale = arg as Locale;
    } else {
      fail(`unsupported locale ${JSON.stringify(arg)}`);
    }
  }
  if (locale === undefined) fail("missing locale");
  return { locale, force };
}

function readJson(path: string): Record<string, unknown> {
  try {
    return JSON.parse(readFileSync(path, "utf8"));
  } catch (error) {
    fail(`cannot read ${path}: ${(error as Error).message}`);
  }
}

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const { locale, force } = parseArgs(process.argv.slice(2));

const target = join(root, "gui", "src", "generated", "locale.json");
if (!force && existsSync(target) && readJson(target).locale === locale) {
  console.log(`front end already prepared for ${locale}; kept ${target}`);
  process.exit(0);
}

const messages = readJson(join(root, "gui", "locales", `${locale}.json`));
const branding = readJson(join(root, "gui", "branding.json"));
const prepared = { locale, preparedAt: new Date().toISOString(), branding, messages };

mkdirSync(dirname(target), { recursive: true });
writeFileSync(target, JSON.stringify(prepared, null, 2) + "\n");
console.log(`front end prepared for ${locale} (${force ? "forced" : "fresh"}): ${target}`);
