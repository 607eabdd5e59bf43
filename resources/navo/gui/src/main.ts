import "./theme.css";
import prepared from "./generated/locale.json";

type Messages = Record<string, string>;
const messages = prepared.messages as Messages;
const branding = prepared.branding as { productName: string; edition: string; accent: string };

document.documentElement.lang = prepared.locale;
document.documentElement.style.setProperty("--accent", branding.accent);
document.title = `${branding.productName} · ${messages.title}`;

const text = (id: string, value: string) => {
  const element = document.getElementById(id);
  if (element) element.textContent = value;
};
text("title", `${messages.title} (${branding.edition})`);
text("subtitle", messages.subtitle);

const services = document.getElementById("services")!;
async function probe(label: string, url: string) {
  const item = document.createElement("li");
  item.textContent = `${label}: ${messages.checking}`;
  services.append(item);
  try {
    const response = await fetch(url);
    const ok = response.ok;
    item.textContent = `${label}: ${ok ? messages.ready : messages.unavailable}`;
    item.className = ok ? "state-ready" : "state-unavailable";
  } catch {
    item.textContent = `${label}: ${messages.unavailable}`;
    item.className = "state-unavailable";
  }
}

void probe(messages.mainService, "/api/health");
void probe(messages.appsService, "/api/apps");

async function listApps() {
  const section = document.getElementById("apps")!;
  const heading = document.createElement("h2");
  heading.textContent = messages.apps;
  section.append(heading);
  try {
    const response = await fetch("/api/apps");
    const body = (await response.json()) as { apps: { id: string; name: string }[] };
    const list = document.createElement("ul");
    for (const app of body.apps) {
      const item = document.createElement("li");
      item.textContent = app.name;
      list.append(item);
    }
    section.append(list);
  } catch {
    section.append(messages.unavailable);
  }
}
void listApps();
