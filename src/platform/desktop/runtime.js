// The page side of the bridge, served by the host at /__orvane/runtime.js.
(function () {
  "use strict";
  if (window.orvane) return;
  var host = "@HOST@";
  var listeners = new Map();
  var pending = new Map();
  var seq = 0;

  function dispatch(event, data) {
    var list = listeners.get(event);
    if (!list) return;
    list.slice().forEach(function (fn) {
      try { fn(data); } catch (e) { console.error(e); }
    });
  }
  function on(event, fn) {
    if (!listeners.has(event)) listeners.set(event, []);
    listeners.get(event).push(fn);
    return function () { off(event, fn); };
  }
  function off(event, fn) {
    var list = listeners.get(event);
    if (!list) return;
    var i = list.indexOf(fn);
    if (i >= 0) list.splice(i, 1);
  }
  var windowName = /splash\.html$/.test(location.pathname) ? "splash" : "main";

  var api;
  if (host === "gtk") {
    var post = function (msg) { window.webkit.messageHandlers.orvane.postMessage(JSON.stringify(msg)); };
    api = {
      call: function (id, args) {
        return new Promise(function (resolve, reject) {
          var n = ++seq;
          pending.set(n, { resolve: resolve, reject: reject });
          post({ kind: "call", seq: n, id: id, args: args || [] });
        });
      },
      emit: function (event, data) {
        post({ kind: "emit", event: event, data: data === undefined ? null : data });
        return Promise.resolve();
      },
      closeWindow: function (name) {
        post({ kind: "close", name: name || windowName });
        return Promise.resolve();
      },
      ready: Promise.resolve(),
      _answer: function (n, ok, value) {
        var p = pending.get(n);
        if (!p) return;
        pending.delete(n);
        if (ok) p.resolve(value); else p.reject(new Error(value));
      },
      _event: dispatch
    };
  } else {
    var token = new URLSearchParams(location.search).get("token");
    var headers = { "Content-Type": "application/json" };
    if (token) headers["X-Orvane-Token"] = token;
    var postJSON = function (path, body) {
      return fetch(path, { method: "POST", headers: headers, body: JSON.stringify(body), credentials: "same-origin" });
    };
    var frame = null;
    var hostEvent = function (event, data) {
      if (event === "host:dialog") {
        var answer = window.prompt(data.title + (data.kind === "save" ? " (save as)" : ""), data.filename || "");
        postJSON("/__orvane/dialog", { id: data.id, path: answer === null ? "" : answer });
      } else if (event === "host:window" && data.name !== windowName && window === window.top) {
        // A hidden window loads its page out of sight until it is shown.
        frame = document.createElement("iframe");
        frame.style.display = "none";
        frame.src = data.url;
        document.body.appendChild(frame);
      } else if (event === "host:show" && data.name !== windowName && window === window.top) {
        location.assign(data.url);
      } else if (event === "host:close" && data.name === windowName && window === window.top) {
        document.body.setAttribute("data-orvane-closed", "true");
      }
    };
    var readyResolve;
    var ready = new Promise(function (r) { readyResolve = r; });
    var source = new EventSource("/__orvane/events" + (token ? "?token=" + encodeURIComponent(token) : ""));
    source.onopen = function () { readyResolve(); };
    source.onmessage = function (e) {
      var msg = JSON.parse(e.data);
      if (msg.event.indexOf("host:") === 0) hostEvent(msg.event, msg.data);
      dispatch(msg.event, msg.data);
    };
    api = {
      call: function (id, args) {
        return postJSON("/__orvane/call/" + id, args || []).then(function (r) {
          // A refusal of the host itself ("request too large") carries its text as a call's does.
          if (!r.ok) return r.json().catch(function () { return { error: "HTTP " + r.status }; });
          return r.json();
        }).then(function (body) {
          if ("error" in body) throw new Error(body.error);
          return body.result;
        });
      },
      emit: function (event, data) {
        return ready.then(function () {
          return postJSON("/__orvane/emit", { event: event, data: data === undefined ? null : data });
        });
      },
      closeWindow: function (name) {
        return postJSON("/__orvane/close", { name: name || windowName }).then(function (r) { return r.json(); });
      },
      ready: ready
    };
  }
  api.host = host;
  api.windowName = windowName;
  api.on = on;
  api.off = off;
  window.orvane = api;
})();
