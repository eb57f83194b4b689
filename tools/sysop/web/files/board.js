// The board view: a row per node of each board, a paging node standing out
// with its caller, the reason and the time waited; a notification for each
// page, and the door's rings in the page (Web Audio, once the sysop has
// touched the page: browsers keep pages silent until then).
"use strict";

(() => {
  const boardsEl = document.getElementById("boards");
  const notified = new Set();
  let boards = [];
  let receivedAt = Date.now();

  // ---- sound ----
  let audio = null;
  const tones = new Map();
  const wake = () => {
    if (!audio) {
      const A = window.AudioContext || window.webkitAudioContext;
      if (A) audio = new A();
    }
    if (audio && audio.state === "suspended") audio.resume();
    // The line stays where it is: a page that moved under the first touch
    // would take it for a touch of whatever came to stand there.
    document.getElementById("sound").textContent = audio ? "The rings sound in this page." : "This browser cannot ring.";
  };
  ["pointerdown", "keydown", "touchstart"].forEach((t) => document.addEventListener(t, wake, { passive: true }));

  function tone(key, hz) {
    const now = tones.get(key);
    if (hz > 0) {
      if (!audio) return;
      if (now) {
        now.osc.frequency.setValueAtTime(hz, audio.currentTime);
        return;
      }
      const osc = audio.createOscillator();
      const gain = audio.createGain();
      osc.type = "square";
      osc.frequency.setValueAtTime(hz, audio.currentTime);
      gain.gain.setValueAtTime(0.08, audio.currentTime);
      osc.connect(gain).connect(audio.destination);
      osc.start();
      tones.set(key, { osc, gain });
    } else if (now) {
      now.osc.stop();
      now.osc.disconnect();
      tones.delete(key);
    }
  }

  function bell(key) {
    if (!audio) return;
    tone(key + "|bell", 880);
    setTimeout(() => tone(key + "|bell", 0), 150);
  }

  // ---- notifications ----
  const notifyButton = document.getElementById("notify");
  function askToNotify() {
    if (!("Notification" in window)) return;
    if (Notification.permission === "default") {
      Notification.requestPermission().then(showNotifyButton);
    }
  }
  function showNotifyButton() {
    notifyButton.hidden = !("Notification" in window) || Notification.permission !== "default";
  }
  notifyButton.addEventListener("click", askToNotify);
  askToNotify();
  showNotifyButton();

  function nodeLink(n) {
    return "/node/" + n.node + (n.door ? "?door=" + encodeURIComponent(n.door) : "");
  }

  function notify(b, n) {
    const key = b.path + "|" + n.node + "|" + n.since;
    if (notified.has(key)) return;
    notified.add(key);
    if (!("Notification" in window) || Notification.permission !== "granted") return;
    const body = (n.caller || "A caller") + ": " + (n.reason || "");
    try {
      const note = new Notification("Node " + n.node + " is paging you", { body, tag: key, requireInteraction: true });
      note.onclick = () => {
        window.focus();
        location.href = nodeLink(n);
      };
    } catch (e) {
      // A browser that takes notifications from a service worker only.
    }
  }

  // ---- the view ----
  function nodeRow(b, n) {
    const li = Bellcote.el("li", n.paging ? "node paging" : "node");
    li.dataset.node = n.node;
    li.appendChild(Bellcote.el("span", "number", "node " + n.node));
    if (n.paging) {
      const what = Bellcote.el("span", "what", "");
      what.dataset.waited = n.waited || 0;
      what.dataset.since = n.since || "";
      li.appendChild(what);
    } else {
      let what = n.what || "";
      if (n.last) what += " (last page: " + n.last + ")";
      li.appendChild(Bellcote.el("span", "what", what));
    }
    li.appendChild(Bellcote.el("span", "caller", [n.caller, n.city].filter((t) => t).join(", ")));
    if (n.paging) li.appendChild(Bellcote.el("span", "reason", n.reason || ""));
    if (n.door) {
      const a = Bellcote.el("a", "attach", n.paging ? "Answer" : "Attach");
      a.href = nodeLink(n);
      li.appendChild(a);
    }
    return li;
  }

  function tick() {
    const gone = (Date.now() - receivedAt) / 1000;
    let paging = 0;
    for (const e of boardsEl.querySelectorAll(".paging .what")) {
      paging++;
      e.textContent = "PAGING for " + Bellcote.waited(Number(e.dataset.waited) + gone) + " (since " + e.dataset.since + ")";
    }
    document.title = paging ? "(" + paging + " paging) Bellcote" : "Bellcote: the board";
  }

  function render() {
    boardsEl.replaceChildren();
    if (!boards.length) boardsEl.appendChild(Bellcote.el("p", "hint", "No door serves its console here."));
    for (const b of boards) {
      const section = Bellcote.el("section", "board");
      const h = Bellcote.el("h2", "", b.name);
      h.appendChild(Bellcote.el("small", "path", " " + b.path));
      section.appendChild(h);
      const ul = Bellcote.el("ul", "nodes");
      if (!b.nodes.length) ul.appendChild(Bellcote.el("li", "node", "no node in use"));
      for (const n of b.nodes) {
        ul.appendChild(nodeRow(b, n));
        if (n.paging) notify(b, n);
      }
      section.appendChild(ul);
      boardsEl.appendChild(section);
    }
    tick();
  }

  // ---- the page history ----
  function endText(p) {
    if (!p.end) return "no end logged";
    if (p.end !== "answered") return p.end;
    if (p.how === "keyboard") return "answered at the door's keyboard";
    if (p.how === "seat") return "answered from a seat" + (p.user ? " (" + p.user + ")" : "");
    return "answered";
  }

  function renderHistory(pages) {
    const ol = document.getElementById("history");
    ol.replaceChildren();
    document.getElementById("history-none").hidden = pages.length > 0;
    for (const p of pages) {
      const li = Bellcote.el("li", "page " + (p.end || "open"));
      li.appendChild(Bellcote.el("span", "when", p.time));
      li.appendChild(Bellcote.el("span", "number", "node " + p.node));
      li.appendChild(Bellcote.el("span", "caller", [p.caller, p.city].filter((t) => t).join(", ")));
      li.appendChild(Bellcote.el("span", "reason", p.reason));
      li.appendChild(Bellcote.el("span", "end", endText(p)));
      ol.appendChild(li);
    }
  }

  Bellcote.socket("/ws/board", {
    close() {
      for (const key of [...tones.keys()]) tone(key, 0);
    },
    message(m) {
      if (m.type === "board") {
        boards = m.boards || [];
        receivedAt = Date.now();
        render();
      } else if (m.type === "tone") {
        tone(m.board + "|" + m.node, m.hz);
      } else if (m.type === "bell") {
        bell(m.board + "|" + m.node);
      } else if (m.type === "history") {
        renderHistory(m.pages || []);
      }
    },
  });
  setInterval(tick, 1000);
})();
