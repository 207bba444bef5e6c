// The calendar page of OMBRIK. Everything it shows comes from the app over
// the "ombrik" channel object: each message is answered once, through the
// object's reply signal carrying the message's number.
(function () {
  "use strict";
  let bridge = null;
  let calendar = null;
  let nextId = 1;
  const waiting = new Map();

  function post(message) {
    return new Promise(function (resolve) {
      const id = nextId++;
      waiting.set(id, resolve);
      bridge.post(message, id);
    });
  }
  window.ombrikPost = function (message) { return bridge ? post(message) : Promise.resolve(null); };

  function two(n) { return (n < 10 ? "0" : "") + n; }
  // RFC 3339 with seconds and the local offset, without fractions.
  function stamp(d) {
    const offset = -d.getTimezoneOffset();
    const sign = offset >= 0 ? "+" : "-";
    const abs = Math.abs(offset);
    return d.getFullYear() + "-" + two(d.getMonth() + 1) + "-" + two(d.getDate()) + "T" + two(d.getHours()) + ":" +
      two(d.getMinutes()) + ":" + two(d.getSeconds()) + sign + two(Math.floor(abs / 60)) + ":" + two(abs % 60);
  }

  // Tells the app once the first events are on screen: the frame after the
  // next one has them.
  let told = false;
  function drawn() {
    if (told) return;
    told = true;
    requestAnimationFrame(function () { requestAnimationFrame(function () { post({ type: "drawn" }); }); });
  }

  function hideActions() { document.getElementById("actions").hidden = true; }

  function showActions(info) {
    const event = info.event;
    const id = event.extendedProps.suggestionId;
    if (typeof id !== "number") return;
    const box = document.getElementById("actions");
    document.getElementById("actions-title").textContent = event.title;
    document.getElementById("actions-when").textContent = event.start ? event.start.toLocaleString("ko-KR",
      event.allDay ? { month: "long", day: "numeric", weekday: "short" }
                   : { month: "long", day: "numeric", weekday: "short", hour: "2-digit", minute: "2-digit" }) : "";
    document.getElementById("actions-evidence").textContent = event.extendedProps.evidence || "";
    document.getElementById("actions-register").onclick = function () { hideActions(); post({ type: "register", id: id }); };
    document.getElementById("actions-dismiss").onclick = function () { hideActions(); post({ type: "dismiss", id: id }); };
    const r = info.el.getBoundingClientRect();
    box.style.left = Math.min(r.left, window.innerWidth - 260) + "px";
    box.style.top = Math.min(r.bottom + 6, window.innerHeight - 140) + "px";
    box.hidden = false;
  }

  function start(init) {
    const latest = { token: 0 };
    calendar = new FullCalendar.Calendar(document.getElementById("calendar"), {
      initialView: init && typeof init.view === "string" ? init.view : "timeGridWeek",
      firstDay: init && typeof init.firstDay === "number" ? init.firstDay : 0,
      height: "100%",
      locale: "ko",
      nowIndicator: true,
      allDayText: "종일",
      buttonText: { today: "오늘", day: "일", week: "주", month: "월" },
      headerToolbar: { left: "prev,next today", center: "title", right: "timeGridDay,timeGridWeek,dayGridMonth calendarApp" },
      customButtons: { calendarApp: { text: "캘린더 앱", click: function () { post({ type: "openCalendarApp" }); } } },
      dayHeaderFormat: { weekday: "short", month: "numeric", day: "numeric" },
      titleFormat: { year: "numeric", month: "long" },
      slotLabelFormat: { hour: "2-digit", minute: "2-digit", hour12: false },
      eventTimeFormat: { hour: "2-digit", minute: "2-digit", hour12: false },
      events: function (range, success) {
        // Only the answer for the range asked last is shown.
        const token = ++latest.token;
        post({ type: "events", start: stamp(range.start), end: stamp(range.end) }).then(function (list) {
          if (token !== latest.token) return;
          success(Array.isArray(list) ? list : []);
          drawn();
        });
      },
      eventDidMount: function (info) {
        const color = info.event.extendedProps.color;
        if (info.event.extendedProps.kind === "event" && typeof color === "string") {
          info.el.style.backgroundColor = color;
          info.el.style.borderColor = color;
        }
      },
      eventClick: function (info) {
        if (info.event.extendedProps.kind === "suggestion") showActions(info);
      },
      datesSet: function (info) { hideActions(); post({ type: "view", name: info.view.type }); },
    });
    calendar.render();
  }

  window.ombrik = { refetch: function () { if (calendar) calendar.refetchEvents(); } };
  document.addEventListener("keydown", function (e) { if (e.key === "Escape") hideActions(); });
  document.addEventListener("click", function (e) {
    const box = document.getElementById("actions");
    if (!box.hidden && !box.contains(e.target) && !e.target.closest(".ombrik-suggestion")) hideActions();
  });

  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.ombrik;
    bridge.reply.connect(function (id, value) {
      const resolve = waiting.get(id);
      if (resolve) { waiting.delete(id); resolve(value); }
    });
    post({ type: "init" }).then(start);
  });
})();
