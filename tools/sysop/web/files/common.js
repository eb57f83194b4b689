// What the board view and a node's page share: their WebSocket back to the
// console, opened again after it drops (a phone that slept), and elements
// made with their text as text only: a caller's name or reason is never
// markup on this page.
"use strict";

const Bellcote = {
  url(path) {
    return (location.protocol === "https:" ? "wss://" : "ws://") + location.host + path;
  },

  // Sets the element's text; nothing in it is read as markup.
  el(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  },

  // A socket that comes back after it drops; onmessage gets each message
  // parsed. `again` false: no coming back (the page ended).
  socket(path, handlers) {
    const link = document.getElementById("link");
    const state = { ws: null, wait: 1000, again: true };
    const open = () => {
      const ws = new WebSocket(Bellcote.url(path));
      state.ws = ws;
      ws.onopen = () => {
        state.wait = 1000;
        if (link) link.textContent = "live";
        if (handlers.open) handlers.open(ws);
      };
      ws.onmessage = (ev) => {
        let m;
        try {
          m = JSON.parse(ev.data);
        } catch (e) {
          return;
        }
        handlers.message(m, state);
      };
      ws.onclose = () => {
        if (handlers.close) handlers.close();
        if (link) link.textContent = state.again ? "reconnecting" : "closed";
        if (!state.again) return;
        // A refused socket may mean the session is gone: then the page
        // comes again, as the log-in form.
        setTimeout(() => {
          fetch("/session", { cache: "no-store" })
            .then((r) => {
              if (r.status === 401) location.reload();
              else open();
            })
            .catch(open);
        }, state.wait);
        state.wait = Math.min(state.wait * 2, 15000);
      };
    };
    open();
    return state;
  },

  // Seconds as M:SS, or H:MM:SS from an hour on.
  waited(s) {
    s = Math.max(0, Math.floor(s));
    const two = (n) => String(n).padStart(2, "0");
    if (s >= 3600) return Math.floor(s / 3600) + ":" + two(Math.floor(s / 60) % 60) + ":" + two(s % 60);
    return Math.floor(s / 60) + ":" + two(s % 60);
  },
};
