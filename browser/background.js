// Watches the responses this browser receives and tells Corvela's native host of those that may
// be media. Observation only: no request is blocked or changed, no page content is read.
"use strict";

const api = globalThis.browser ?? globalThis.chrome;
const HostName = "example.corvela.host";
const MaxTabMedia = 50;
const MaxPendingRequests = 500;

// Types that are never media; the program decides on everything else with its formats table.
const NotMediaTypes = /^(text\/|image\/|font\/|application\/(json|(x-)?javascript|ecmascript|xml|xhtml\+xml|wasm|manifest\+json|x-www-form-urlencoded|pdf)\b)/i;

// Referer and User-Agent of each request, from its request headers, until its response arrives.
const SentHeaders = new Map();
// URLs Corvela took already: a playing video asks for its file again and again in ranges.
const Delivered = new Set();
const MaxDelivered = 1000;

function headerValue(headers, name) {
  const found = (headers ?? []).find((header) => header.name.toLowerCase() === name);
  return found?.value ?? "";
}

async function reportingOn() {
  const { reporting } = await api.storage.local.get({ reporting: true });
  return reporting;
}

// The file's whole size, null when unknown: a partial response names it in Content-Range
// ("bytes 0-99/1000").
function fileSize(headers) {
  const range = /\/(\d+)\s*$/.exec(headerValue(headers, "content-range"));
  const length = range ? range[1] : headerValue(headers, "content-length");
  return /^\d+$/.test(length) ? Number(length) : null;
}

async function pageUrl(tabId) {
  if (tabId < 0) return "";
  try {
    return (await api.tabs.get(tabId)).url ?? "";
  } catch {
    return "";
  }
}

async function cookieHeader(url) {
  const cookies = await api.cookies.getAll({ url });
  return cookies.map((cookie) => `${cookie.name}=${cookie.value}`).join("; ");
}

async function rememberForTab(tabId, entry) {
  if (tabId < 0) return;
  const key = `tab:${tabId}`;
  const list = (await api.storage.session.get({ [key]: [] }))[key];
  const kept = list.filter((item) => item.url !== entry.url).concat(entry).slice(-MaxTabMedia);
  await api.storage.session.set({ [key]: kept });
  await api.action.setBadgeText({ tabId, text: String(kept.length) });
}

async function report(details) {
  const sent = SentHeaders.get(details.requestId) ?? {};
  SentHeaders.delete(details.requestId);
  if (details.method !== "GET" || (details.statusCode !== 200 && details.statusCode !== 206)) return;
  const contentType = headerValue(details.responseHeaders, "content-type");
  if (contentType === "" || NotMediaTypes.test(contentType)) return;
  if (!(await reportingOn())) return;
  const entry = { url: details.url, contentType, size: fileSize(details.responseHeaders) };
  if (Delivered.has(details.url)) {
    await rememberForTab(details.tabId, { ...entry, delivered: true, error: "" });
    return;
  }
  const message = {
    url: details.url,
    status: details.statusCode,
    contentType,
    contentLength: entry.size,
    contentDisposition: headerValue(details.responseHeaders, "content-disposition"),
    pageUrl: await pageUrl(details.tabId),
    referer: sent.referer ?? "",
    userAgent: sent.userAgent ?? navigator.userAgent,
    cookies: await cookieHeader(details.url),
  };
  let answer;
  try {
    answer = await api.runtime.sendNativeMessage(HostName, message);
  } catch (error) {
    answer = { ok: false, error: String(error?.message ?? error) };
  }
  const delivered = answer?.ok === true;
  if (delivered) {
    if (Delivered.size >= MaxDelivered) Delivered.delete(Delivered.values().next().value);
    Delivered.add(details.url);
  }
  await rememberForTab(details.tabId, {
    ...entry,
    delivered,
    error: delivered ? "" : String(answer?.error ?? "no answer"),
  });
}

const filter = { urls: ["http://*/*", "https://*/*"] };

// Chromium shows the Referer only to listeners that ask for the extra headers; Firefox has no such
// option and shows it anyway.
const sendOptions = ["requestHeaders"];
if (api.webRequest.OnSendHeadersOptions?.EXTRA_HEADERS) sendOptions.push("extraHeaders");

api.webRequest.onSendHeaders.addListener(
  (details) => {
    if (details.type === "main_frame" && details.tabId >= 0) {
      api.storage.session.remove(`tab:${details.tabId}`);
      api.action.setBadgeText({ tabId: details.tabId, text: "" });
    }
    if (SentHeaders.size >= MaxPendingRequests) SentHeaders.delete(SentHeaders.keys().next().value);
    SentHeaders.set(details.requestId, {
      referer: headerValue(details.requestHeaders, "referer"),
      userAgent: headerValue(details.requestHeaders, "user-agent"),
    });
  },
  filter,
  sendOptions,
);

api.webRequest.onHeadersReceived.addListener((details) => void report(details), filter, ["responseHeaders"]);
api.webRequest.onErrorOccurred.addListener((details) => SentHeaders.delete(details.requestId), filter);
api.tabs.onRemoved.addListener((tabId) => api.storage.session.remove(`tab:${tabId}`));
