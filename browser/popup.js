// The toolbar button's panel: the switch for the whole browser and what this tab reported.
"use strict";

const api = globalThis.browser ?? globalThis.chrome;

function sizeText(size) {
  if (size === null) return "size unknown";
  if (size < 1024 * 1024) return `${Math.max(1, Math.round(size / 1024))} KB`;
  return `${(size / (1024 * 1024)).toFixed(1)} MB`;
}

// What Corvela made of a report: taken, skipped and why, or why it never got there.
function outcomeText(item) {
  if (!item.delivered) return `not passed to Corvela: ${item.error}`;
  if (!item.taken) return `skipped by Corvela: ${item.decision}`;
  return "taken by Corvela";
}

function kindText(item) {
  if (!item.stream) return `${item.contentType}, ${sizeText(item.size)}`;
  const kind = /dash/i.test(item.contentType) || /\.mpd(\?|$)/i.test(item.url) ? "DASH" : "HLS";
  const pieces = item.segments ? `, ${item.segments} ${item.segments === 1 ? "piece" : "pieces"} seen` : "";
  return `${kind} stream${pieces}`;
}

function mediaItem(item) {
  const li = document.createElement("li");
  const name = document.createElement("div");
  name.textContent = item.url;
  const detail = document.createElement("div");
  detail.className = item.delivered && item.taken ? "detail" : "detail refused";
  detail.textContent = `${kindText(item)}, ${outcomeText(item)}`;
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
