import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { TEXTS } from "./support/expected.mjs";

// Which table a page address chooses: the first `locale` value, exactly "zh" or "en".
const LOCALE_CASES = [
  ["?locale=zh", "zh"],
  ["?locale=en", "en"],
  ["", "en"],
  ["?locale=ZH", "en"],
  ["?locale=zh-CN", "en"],
  ["?locale=%20zh", "en"],
  ["?locale=", "en"],
  ["?lang=zh", "en"],
  ["?locale=zh&locale=en", "zh"],
  ["?locale=en&locale=zh", "en"],
];

const PAGES = ["index.html", "backups.html", "about.html"];

const keyOrder = (table) =>
  Object.entries(table).map(([key, value]) => (typeof value === "object" ? [key, Object.keys(value)] : key));

export function languageCases(suite) {
  describe("language module", () => {
    it("chooses the table from the first locale parameter, on every page", async () => {
      const pages = {};
      for (const file of PAGES) pages[file] = await suite.open(file);
      for (const [query, locale] of LOCALE_CASES) {
        const langs = await Promise.all(
          PAGES.map(async (file) => {
            await suite.navigate(pages[file], `${file}${query}`);
            return pages[file].evaluate(() => document.documentElement.lang);
          }),
        );
        assert.deepEqual(langs, PAGES.map(() => locale), query);
        const title = await pages["index.html"].locator("#status-title").textContent();
        assert.equal(title, TEXTS[locale].status.defaultTitle, query);
      }
    });

    it("exports only the chosen table, frozen, with the same keys in both languages", async () => {
      const tables = {};
      const page = await suite.open("index.html");
      for (const locale of ["en", "zh"]) {
        await suite.navigate(page, `index.html?locale=${locale}`);
        tables[locale] = await page.evaluate(async () => {
          const module = await import("/language.js");
          const table = module.shellLanguage;
          const attempt = (change) => {
            try {
              change();
            } catch {
              // Frozen tables throw in strict code; the text must stay either way.
            }
          };
          attempt(() => (table.brand = "changed"));
          attempt(() => (table.about.title = "changed"));
          attempt(() => (table.backups.extra = "added"));
          return {
            exports: Object.keys(module),
            frozen: [table, table.status, table.about, table.backups].every(Object.isFrozen),
            table: JSON.parse(JSON.stringify(table)),
          };
        });
      }
      for (const locale of ["en", "zh"]) {
        const { exports, frozen, table } = tables[locale];
        assert.deepEqual(exports, ["shellLanguage"]);
        assert.ok(frozen, locale);
        assert.equal(table.lang, locale);
        assert.equal(table.brand, "Velmora");
        assert.equal(table.about.title, TEXTS[locale].about.title);
        assert.equal(table.backups.extra, undefined);
        assert.match(table.about.tagline, /^NAVO — \S/);
        for (const key of ["websiteUrl", "communityUrl", "labMoreUrl"]) {
          assert.doesNotThrow(() => new URL(table.about[key]));
          assert.equal(new URL(table.about[key]).protocol, "https:", key);
        }
      }
      assert.deepEqual(keyOrder(tables.en.table), keyOrder(tables.zh.table));
      assert.notEqual(tables.en.table.about.websiteUrl, tables.zh.table.about.websiteUrl);
      assert.equal(tables.en.table.about.communityUrl, tables.zh.table.about.communityUrl);
      assert.equal(tables.en.table.about.labMoreUrl, tables.zh.table.about.labMoreUrl);
      assert.equal(tables.zh.table.backups.rollbackPlaceholder.includes("ROLLBACK"), true);
    });
  });
}
