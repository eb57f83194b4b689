// The log-in form: what the last try said, and where to go on.
"use strict";

document.addEventListener("DOMContentLoaded", () => {
  const q = new URLSearchParams(location.search);
  const message = document.getElementById("message");
  if (q.get("failed")) {
    message.textContent = "Wrong name or password.";
    message.hidden = false;
  } else if (q.get("wait")) {
    message.textContent = "Too many failed log-ins: try again in " + Number(q.get("wait")) + " seconds.";
    message.hidden = false;
  }
  const next = q.get("next");
  if (next) document.getElementById("next").value = next;
});
