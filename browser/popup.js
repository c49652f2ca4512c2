// The toolbar button's panel: the switch for the whole browser and what this tab reported.
"use strict";

const api = globalThis.browser ?? globalThis.chrome;

function sizeText(size) {
  if (size === null) return "size unknown";
  if (size < 1024 * 1024) return `${Math.max(1, Math.round(size / 1024))} KB`;
  return `${(size / (1024 * 1024)).toFixed(1)} MB`;
}

function mediaItem(item) {
  const li = document.createElement("li");
  const name = document.createElement("div");
  name.textContent = item.url;
  const detail = document.createElement("div");
  detail.className = item.delivered ? "detail" : "detail refused";
  detail.textContent = `${item.contentType}, ${sizeText(item.size)}, ` +
    (item.delivered ? "passed to Corvela" : `not passed to Corvela: ${item.error}`);
  li.append(name, detail);
  return li;
}

async function show() {
  const box = document.getElementById("reporting");
  box.checked = (await api.storage.local.get({ reporting: true })).reporting;
  box.addEventListener("change", () => api.storage.local.set({ reporting: box.checked }));
  const [tab] = await api.tabs.query({ active: true, currentWindow: true });
  const key = `tab:${tab?.id}`;
  const list = tab ? (await api.storage.session.get({ [key]: [] }))[key] : [];
  document.getElementById("media").replaceChildren(...list.map(mediaItem));
  document.getElementById("empty").hidden = list.length > 0;
}

show();
