// Watches the responses this browser receives and tells Corvela's native host of those that may
// be media. Observation only: no request is blocked or changed, no page content is read.
"use strict";

const api = globalThis.browser ?? globalThis.chrome;
const HostName = "example.corvela.host";
const MaxTabMedia = 50;
const MaxPendingRequests = 500;
const AnswerMs = 30000;

// Types that are never media; the program decides on everything else with its formats table.
const NotMediaTypes = /^(text\/|image\/|font\/|application\/(json|(x-)?javascript|ecmascript|xml|xhtml\+xml|wasm|manifest\+json|x-www-form-urlencoded|pdf)\b)/i;
// A stream's playlist or manifest: by its type, or by its name under a generic type.
const StreamTypes = /^(application\/(vnd\.apple\.mpegurl|x-mpegurl|dash\+xml)|audio\/(x-)?mpegurl)\b/i;
const GenericTypes = /^(text\/plain|text\/xml|application\/(xml|octet-stream)|binary\/octet-stream)?\s*(;|$)/i;
const StreamNames = /\.(m3u8|mpd)$/i;

// Referer and User-Agent of each request, from its request headers, until its response arrives.
const SentHeaders = new Map();
// URLs Corvela answered already: a playing video asks for its file again and again in ranges.
const Delivered = new Set();
const MaxDelivered = 1000;
// The streams each tab reported: tab id → playlist URLs. What a player fetches in their folders
// afterwards (qualities, segments, keys) belongs to them and is not reported again.
const TabStreams = new Map();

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

function isStream(url, contentType) {
  if (StreamTypes.test(contentType)) return true;
  const path = new URL(url).pathname;
  return GenericTypes.test(contentType) && StreamNames.test(path);
}

// The folder a URL is in, without its query: "https://host/show/".
function folderOf(url) {
  const parsed = new URL(url);
  return parsed.origin + parsed.pathname.slice(0, parsed.pathname.lastIndexOf("/") + 1);
}

// The stream of this tab whose folder holds url; undefined when none does.
function owningStream(tabId, url) {
  return (TabStreams.get(tabId) ?? []).find((stream) => url.startsWith(folderOf(stream)));
}

function addTabStream(tabId, url) {
  if (tabId < 0) return;
  const streams = TabStreams.get(tabId) ?? [];
  if (!streams.includes(url)) TabStreams.set(tabId, streams.concat(url).slice(-MaxTabMedia));
}

function removeTabStream(tabId, url) {
  TabStreams.set(tabId, (TabStreams.get(tabId) ?? []).filter((stream) => stream !== url));
}

// The page of the tab: its address and its title (a stream's file is named after it).
async function page(tabId) {
  if (tabId < 0) return {};
  try {
    const tab = await api.tabs.get(tabId);
    return { url: tab.url ?? "", title: tab.title ?? "" };
  } catch {
    return {};
  }
}

async function cookieHeader(url) {
  const cookies = await api.cookies.getAll({ url });
  return cookies.map((cookie) => `${cookie.name}=${cookie.value}`).join("; ");
}

// Each tab's list is read and written back whole: one change at a time, in the order they come,
// so that reports close together do not write over each other.
let TabListChanges = Promise.resolve();
function changeTabList(tabId, change) {
  if (tabId < 0) return Promise.resolve();
  const key = `tab:${tabId}`;
  TabListChanges = TabListChanges.then(async () => {
    const list = (await api.storage.session.get({ [key]: [] }))[key];
    const kept = change(list).slice(-MaxTabMedia);
    await api.storage.session.set({ [key]: kept });
    await api.action.setBadgeText({ tabId, text: String(kept.length) });
  }).catch(() => {});
  return TabListChanges;
}

function rememberForTab(tabId, entry) {
  return changeTabList(tabId, (list) => {
    const known = list.find((item) => item.url === entry.url);
    // A live playlist read again keeps the count of its segments.
    return list.filter((item) => item !== known).concat({ ...entry, segments: known?.segments ?? entry.segments });
  });
}

// One more piece of streamUrl's entry; otherwise, an entry of its own when the tab has none for
// that stream.
function countSegment(tabId, streamUrl, otherwise) {
  return changeTabList(tabId, (list) => {
    if (!list.some((item) => item.url === streamUrl)) return otherwise ? list.concat(otherwise) : list;
    return list.map((item) => (item.url === streamUrl ? { ...item, segments: (item.segments ?? 0) + 1 } : item));
  });
}

// One connection to the host while the browser runs; each message carries an id that its answer
// brings back.
let Port = null;
let NextId = 1;
const Waiting = new Map();

function hostPort() {
  if (Port) return Port;
  Port = api.runtime.connectNative(HostName);
  Port.onMessage.addListener((answer) => {
    const waiting = Waiting.get(answer?.id);
    if (!waiting) return;
    Waiting.delete(answer.id);
    clearTimeout(waiting.timer);
    waiting.resolve(answer);
  });
  Port.onDisconnect.addListener(() => {
    const error = api.runtime.lastError?.message ?? "the host ended";
    Port = null;
    for (const waiting of Waiting.values()) {
      clearTimeout(waiting.timer);
      waiting.resolve({ ok: false, error });
    }
    Waiting.clear();
  });
  return Port;
}

function ask(message) {
  return new Promise((resolve) => {
    const id = NextId++;
    const timer = setTimeout(() => {
      Waiting.delete(id);
      resolve({ ok: false, error: "no answer" });
    }, AnswerMs);
    Waiting.set(id, { resolve, timer });
    try {
      hostPort().postMessage({ ...message, id });
    } catch (error) {
      Waiting.delete(id);
      clearTimeout(timer);
      resolve({ ok: false, error: String(error?.message ?? error) });
    }
  });
}

async function report(details) {
  const sent = SentHeaders.get(details.requestId) ?? {};
  SentHeaders.delete(details.requestId);
  if (details.method !== "GET" || (details.statusCode !== 200 && details.statusCode !== 206)) return;
  const contentType = headerValue(details.responseHeaders, "content-type");
  const stream = isStream(details.url, contentType);
  if (!stream && (contentType === "" || NotMediaTypes.test(contentType))) return;
  if (!(await reportingOn())) return;
  // A quality, a segment or a key of a stream this tab reported: counted, not reported.
  const owner = owningStream(details.tabId, details.url);
  if (owner && owner !== details.url) {
    await countSegment(details.tabId, owner);
    return;
  }
  const entry = { url: details.url, contentType, size: fileSize(details.responseHeaders), stream };
  if (Delivered.has(details.url)) return;
  // A player asks for a quality's playlist right after the master's: the stream's folder is
  // claimed at once, and given up again if Corvela does not take the stream.
  if (stream) addTabStream(details.tabId, details.url);
  const tabPage = await page(details.tabId);
  const message = {
    url: details.url,
    status: details.statusCode,
    contentType,
    contentLength: entry.size,
    contentDisposition: headerValue(details.responseHeaders, "content-disposition"),
    pageUrl: tabPage.url ?? "",
    pageTitle: (tabPage.title ?? "").replace(/[\u0000-\u001f\u007f]/g, " "),
    // A request whose headers went by unseen (the worker busy or just woken) was sent from its
    // page: the page's address is the Referer a media element sends.
    referer: sent.referer ?? tabPage.url ?? "",
    userAgent: sent.userAgent ?? navigator.userAgent,
    cookies: await cookieHeader(details.url),
  };
  const answer = await ask(message);
  if (answer?.ok === true) {
    if (Delivered.size >= MaxDelivered) Delivered.delete(Delivered.values().next().value);
    Delivered.add(details.url);
  }
  // A piece of a stream Corvela found (in this tab or another): it goes to that stream's entry.
  const told = {
    ...entry,
    delivered: answer?.ok === true,
    taken: answer?.taken === true,
    decision: String(answer?.decision ?? ""),
    error: answer?.ok === true ? "" : String(answer?.error ?? "no answer"),
  };
  if (stream && !(answer?.ok === true && answer.taken)) removeTabStream(details.tabId, details.url);
  if (answer?.ok === true && answer.stream) {
    await countSegment(details.tabId, answer.stream, told);
    return;
  }
  await rememberForTab(details.tabId, told);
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
      TabStreams.delete(details.tabId);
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
api.tabs.onRemoved.addListener((tabId) => {
  api.storage.session.remove(`tab:${tabId}`);
  TabStreams.delete(tabId);
});
