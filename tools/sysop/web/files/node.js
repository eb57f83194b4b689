// A node's terminal: the door's screen as its local screen shows it (the
// CP437 glyphs, the PC's sixteen colours, the status rows) in xterm.js, and
// every key typed here going to the door as a key of its own keyboard. The
// console sends what to draw as terminal output and decodes the keys as
// the door decodes a terminal's; the buttons are the sysop's keys a phone
// has not got.
"use strict";

(() => {
  const node = Number(location.pathname.split("/").pop());
  const door = new URLSearchParams(location.search).get("door");
  const path = "/ws/node/" + node + (door ? "?door=" + encodeURIComponent(door) : "");
  document.getElementById("title").textContent = "Node " + node;

  // The PC's colours in ANSI's order: the console sends a PC attribute
  // as SGR 30-37 / 90-97 on 40-47.
  const theme = {
    foreground: "#aaaaaa", background: "#000000", cursor: "#aaaaaa", cursorAccent: "#000000",
    black: "#000000", red: "#aa0000", green: "#00aa00", yellow: "#aa5500",
    blue: "#0000aa", magenta: "#aa00aa", cyan: "#00aaaa", white: "#aaaaaa",
    brightBlack: "#555555", brightRed: "#ff5555", brightGreen: "#55ff55", brightYellow: "#ffff55",
    brightBlue: "#5555ff", brightMagenta: "#ff55ff", brightCyan: "#55ffff", brightWhite: "#ffffff",
  };
  const term = new Terminal({
    cols: 80, rows: 25, scrollback: 0, cursorBlink: true, fontSize: 16, theme,
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, monospace',
    minimumContrastRatio: 1, drawBoldTextInBrightColors: false,
  });
  const box = document.getElementById("terminal");
  term.open(box);

  // 80 columns across the page's width, on a phone too.
  function fit() {
    const screen = box.querySelector(".xterm-screen");
    const width = screen ? screen.getBoundingClientRect().width : 0;
    if (!width || !box.clientWidth) return;
    const size = Math.max(5, Math.min(22, Math.floor(((term.options.fontSize * box.clientWidth) / width) * 10) / 10));
    if (Math.abs(size - term.options.fontSize) >= 0.1) term.options.fontSize = size;
  }
  const refit = () => requestAnimationFrame(() => {
    fit();
    requestAnimationFrame(fit);
  });
  window.addEventListener("resize", refit);
  refit();

  const notice = document.getElementById("notice");
  let noticeTimer = null;
  function say(text, stay) {
    notice.textContent = text;
    notice.hidden = false;
    clearTimeout(noticeTimer);
    if (!stay) noticeTimer = setTimeout(() => (notice.hidden = true), 6000);
  }

  let ws = null;
  let ended = false;
  Bellcote.socket(path, {
    open(socket) {
      ws = socket;
    },
    message(m, state) {
      if (m.type === "hello") {
        document.getElementById("title").textContent = "Node " + m.node + (m.board ? " of " + m.board : "");
        if (m.rows !== term.rows) term.resize(80, m.rows);
        term.reset();
        refit();
      } else if (m.type === "rows") {
        term.resize(80, m.rows);
        refit();
      } else if (m.type === "screen") {
        term.write(m.data);
      } else if (m.type === "notice") {
        say(m.text);
      } else if (m.type === "end") {
        ended = true;
        state.again = false;
        say(m.text + " Back to the board view.", true);
        document.querySelectorAll("#keys button").forEach((b) => (b.disabled = true));
      }
    },
  });

  function send(data) {
    if (!ended && ws && ws.readyState === WebSocket.OPEN) ws.send(data);
  }
  term.onData(send);

  // The keys as a terminal sends them: the console decodes them as the
  // door decodes its own terminal's.
  const KEYS = {
    F10: "\x1b[21~", ESC: "\x1b", Up: "\x1b[A", Down: "\x1b[B", F2: "\x1bOQ", F8: "\x1b[19~", Home: "\x1b[H",
  };
  const ASK = { F2: "Lock the caller out (F2)?", F8: "Throw the caller off (F8)?" };
  const confirmBox = document.getElementById("confirm");
  let asked = null;
  function ask(key) {
    asked = key;
    document.getElementById("confirm-text").textContent = ASK[key];
    confirmBox.hidden = false;
  }
  document.getElementById("confirm-yes").addEventListener("click", () => {
    confirmBox.hidden = true;
    if (asked) send(KEYS[asked]);
    asked = null;
    term.focus();
  });
  document.getElementById("confirm-no").addEventListener("click", () => {
    confirmBox.hidden = true;
    asked = null;
    term.focus();
  });
  for (const b of document.querySelectorAll("#keys button")) {
    b.addEventListener("click", () => {
      const key = b.dataset.key;
      if (ASK[key]) ask(key);
      else {
        send(KEYS[key]);
        term.focus();
      }
    });
  }
  term.focus();
})();
