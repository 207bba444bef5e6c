// The work graph page. The application hands it the tasks, projects and
// themes with the links among them, which the page draws at once; a node's
// neighbourhood comes from the application when the user opens the node, so
// a year of links never reaches the page whole.
(function () {
  "use strict";

  const CORE = new Set(["Task", "Project", "Theme"]);
  const COLORS = {
    Theme: "#8a7566", Task: "#5e97c8", Project: "#3d9b6b", Session: "#b4d0e4",
    Resource: "#c4b5a8", App: "#736d68", Topic: "#cc9a5e", Problem: "#c0573f",
  };

  let bridge = null;
  const queue = [];
  let cy = null;
  let nodes = new Map();      // id -> node the page knows of
  let byKey = new Map();      // label|key -> id
  let themeOf = new Map();    // task id -> theme id
  let totals = { nodes: 0, links: 0 };
  let expanded = new Set();
  let generation = 0;         // one more with every graph handed over
  let selectedKey = null;
  // Where the last graph's time went: fetching its document, parsing it,
  // drawing it and painting the first frame that shows it.
  const timings = { fetchMs: null, parseMs: null, drawMs: null, paintMs: null };

  function post(message) {
    if (bridge) bridge.postMessage(message);
    else queue.push(message);
  }

  window.addEventListener("error", (e) => post({ type: "log", message: "graph page: " + e.message }));

  function color(label) { return COLORS[label] || "#aaaaaa"; }

  // Titles are cut by length here, and broken onto two lines at the space
  // nearest their middle: letting the canvas cut or wrap them to a width
  // measures every title again and again, a second for a year's tasks.
  function shortTitle(text) {
    let chars = Array.from(text);
    if (chars.length > 28) chars = chars.slice(0, 27).concat("…");
    if (chars.length <= 14) return chars.join("");
    const middle = Math.floor(chars.length / 2);
    let cut = -1;
    for (let d = 0; d <= middle && cut < 0; d++) {
      if (chars[middle - d] === " ") cut = middle - d;
      else if (chars[middle + d] === " ") cut = middle + d;
    }
    if (cut <= 0 || cut >= chars.length - 1) return chars.slice(0, middle).join("") + "\n" + chars.slice(middle).join("");
    return chars.slice(0, cut).join("") + "\n" + chars.slice(cut + 1).join("");
  }

  function element(n, x, y) {
    return {
      group: "nodes",
      data: { id: String(n.id), label: n.label, key: n.key, title: shortTitle(n.title || n.key), color: color(n.label),
              size: n.label === "Theme" ? 34 : n.label === "Project" ? 26 : 14 },
      position: { x, y },
    };
  }

  // A graph holds one link of a type between two nodes.
  function edge(l) {
    return { group: "edges",
             data: { id: "e" + l.source + ":" + l.target + ":" + l.type, source: String(l.source), target: String(l.target), type: l.type } };
  }

  function remember(n) {
    nodes.set(n.id, n);
    byKey.set(n.label + "|" + n.key, n.id);
  }

  // `after`, when given, runs once the request has ended either way;
  // `failed`, when given, when it brought no document.
  function getJSON(url, then, after, failed) {
    const request = new XMLHttpRequest();
    request.open("GET", url);
    request.onload = () => {
      try {
        if (request.status !== 200) throw new Error(url + ": " + request.status);
        const parsing = performance.now();
        const doc = JSON.parse(request.responseText);
        timings.parseMs = Math.round(performance.now() - parsing);
        then(doc);
      } catch (e) {
        post({ type: "log", message: "graph page: " + e });
        if (failed) failed();
      }
    };
    request.onerror = () => {
      post({ type: "log", message: "graph page: " + url + " did not load" });
      if (failed) failed();
    };
    if (after) request.onloadend = after;
    request.send();
  }

  // Themes on a circle, each theme's tasks around it, projects on a ring
  // outside them: positions computed here instead of a force layout over
  // thousands. Every distance follows from how many tasks a cluster holds,
  // so that a small graph is drawn as closely as a large one.
  const STEP = 46;                       // a spiral's spacing: two lines of title fit between neighbours
  const FIRST = 80;                      // the first task clears its theme's title
  const clusterRadius = (n) => (n ? FIRST + STEP * Math.sqrt(n) + 60 : 0);

  function corePositions(core) {
    const themes = core.filter((n) => n.label === "Theme");
    const projects = core.filter((n) => n.label === "Project");
    const tasks = core.filter((n) => n.label === "Task");
    const themeIds = new Set(themes.map((t) => t.id));
    const members = new Map();
    for (const t of tasks) {
      let theme = themeOf.get(t.id);
      if (theme === undefined || !themeIds.has(theme)) theme = null;
      if (!members.has(theme)) members.set(theme, []);
      members.get(theme).push(t);
    }
    const radius = (theme) => Math.max(80, clusterRadius((members.get(theme) || []).length));
    const centre = clusterRadius((members.get(null) || []).length);
    let around = 0, widest = 0;
    for (const t of themes) { around += 2 * radius(t.id); widest = Math.max(widest, radius(t.id)); }
    const ringR = themes.length ? Math.max(around / (2 * Math.PI), centre + widest, themes.length > 1 ? widest * 1.2 : 0) : 0;
    const pos = new Map();
    themes.forEach((t, i) => {
      const a = (2 * Math.PI * i) / themes.length;
      pos.set(t.id, { x: ringR * Math.cos(a), y: ringR * Math.sin(a) });
    });
    for (const [theme, list] of members) {
      const at = theme === null ? { x: 0, y: 0 } : pos.get(theme);
      list.forEach((t, i) => {
        // A spiral keeps thousands of tasks apart without a layout pass.
        const r = FIRST + STEP * Math.sqrt(i);
        const a = i * 2.39996;
        pos.set(t.id, { x: at.x + r * Math.cos(a), y: at.y + r * Math.sin(a) });
      });
    }
    const outer = Math.max(ringR + widest, centre) + 140;
    projects.forEach((p, i) => {
      const a = Math.PI / 4 + (2 * Math.PI * i) / Math.max(1, projects.length);
      pos.set(p.id, { x: outer * Math.cos(a), y: outer * Math.sin(a) });
    });
    return pos;
  }

  // The viewport that shows every given position: cytoscape's own fit
  // measures every title first, which for thousands of nodes takes seconds.
  function fit(positions, padding) {
    let x1 = Infinity, y1 = Infinity, x2 = -Infinity, y2 = -Infinity;
    for (const p of positions) {
      x1 = Math.min(x1, p.x); y1 = Math.min(y1, p.y); x2 = Math.max(x2, p.x); y2 = Math.max(y2, p.y);
    }
    if (!Number.isFinite(x1)) return;
    // Room for the largest node and two lines of title below it.
    x1 -= 80; y1 -= 40; x2 += 80; y2 += 80;
    const w = cy.width() - 2 * padding, h = cy.height() - 2 * padding;
    // A graph of a few nodes is shown at its natural size, not blown up.
    const zoom = Math.min(1.5, Math.max(cy.minZoom(), Math.min(w / Math.max(1, x2 - x1), h / Math.max(1, y2 - y1))));
    cy.viewport({ zoom, pan: { x: cy.width() / 2 - zoom * (x1 + x2) / 2, y: cy.height() / 2 - zoom * (y1 + y2) / 2 } });
  }

  // Titles show from this zoom on: below it even a theme's 14 px title
  // would be drawn under the 9 px the style allows. A graph seen from
  // further away gets no titles at all, because the canvas measures every
  // title it has, shown or not: close to a second for a year's tasks.
  const TITLE_ZOOM = 0.6;
  let titled = true;

  // The titles' properties are part of the style only while titles show:
  // the canvas applies every property of a rule to every element, one at a
  // time, and for a year's graph seen whole the title's dozen properties
  // were most of the time before the first picture.
  function styles() {
    const node = { "background-color": "data(color)", width: "data(size)", height: "data(size)" };
    const rules = [{ selector: "node", style: node }];
    if (titled) {
      Object.assign(node, {
        label: "data(title)", "font-size": 12, "font-family": "SUIT, Noto Sans CJK KR, sans-serif",
        color: "#2f231c", "min-zoomed-font-size": 9, "text-wrap": "wrap", "text-max-width": 400,
        "line-height": 1.25, "text-valign": "bottom", "text-margin-y": 4,
        "text-outline-width": 2, "text-outline-color": "#f6f5f4", "text-outline-opacity": 0.85 });
      rules.push({ selector: "node[label = 'Theme'], node[label = 'Project']", style: { "font-size": 14, "font-weight": 600 } });
    }
    return rules.concat([
      { selector: "edge", style: { width: 1, "line-color": "#d8d2cc", "curve-style": "haystack", opacity: 0.7 } },
      { selector: "node.selected", style: { "border-width": 3, "border-color": "#24150f" } },
    ]);
  }

  function setTitled(on) {
    if (titled === on) return;
    titled = on;
    cy.style().fromJson(styles()).update();
  }

  // Made once, when the page loads (see below).
  function makeCy() {
    cy = cytoscape({
      container: document.getElementById("graph"),
      textureOnViewport: true,
      hideEdgesOnViewport: true,
      pixelRatio: 1,
      minZoom: 0.02,
      maxZoom: 4,
      style: styles(),
    });
    // Zoomed in far enough to read them, the titles come, and stay until
    // the next graph.
    cy.on("zoom", () => { if (cy.zoom() >= TITLE_ZOOM) setTitled(true); });
    cy.on("tap", "node", (e) => {
      const d = e.target.data();
      // The user's own projects are no graph nodes: nothing to open.
      if (Number(d.id) < 0) return;
      expand(Number(d.id));
      if (d.label === "Task") post({ type: "task", key: d.key });
      else post({ type: "node", label: d.label, key: d.key });
    });
    cy.on("cxttap", "node", (e) => {
      const d = e.target.data();
      if (Number(d.id) < 0) return;
      post({ type: "nodeMenu", label: d.label, key: d.key });
    });
    cy.on("dbltap", "node", (e) => {
      const d = e.target.data();
      if (d.label === "Resource") post({ type: "open", uri: d.key });
      else if (d.label === "App") post({ type: "openApp", bundle: d.key });
      else if (d.label === "Session") post({ type: "resume", label: d.label, key: d.key });
    });
    cy.on("tap", (e) => { if (e.target === cy) post({ type: "closeTask" }); });
  }

  // Asks the application for the node's neighbourhood (its most visited
  // links) and draws it around the node, with the links between what is
  // drawn. An answer for an older graph is dropped.
  function expand(id) {
    if (expanded.has(id) || !nodes.has(id)) return;
    expanded.add(id);
    const asked = generation;
    getJSON("node.json?id=" + id + "&v=" + asked, (doc) => {
      if (asked !== generation) return;
      for (const n of doc.nodes || []) if (!nodes.has(n.id)) remember(n);
      const centre = cy.getElementById(String(id));
      const at = centre.nonempty() ? centre.position() : { x: 0, y: 0 };
      const around = Array.isArray(doc.links) ? doc.links : [];
      // The neighbours fan out on the side away from the node's theme, so
      // that their titles do not fall on the theme's.
      const theme = cy.getElementById(String(themeOf.get(id)));
      const away = theme.nonempty() ? Math.atan2(at.y - theme.position().y, at.x - theme.position().x) : 0;
      const arc = theme.nonempty() ? (5 * Math.PI) / 3 : 2 * Math.PI;
      const add = [];
      const placing = new Set();
      for (const l of around) {
        const other = l.source === id ? l.target : l.source;
        if (placing.has(other) || cy.getElementById(String(other)).nonempty() || !nodes.has(other)) continue;
        placing.add(other);
        const i = add.length;
        const a = away - arc / 2 + (arc * (i + 0.5)) / around.length;
        const r = 110 + 30 * Math.floor(i / 24);
        add.push(element(nodes.get(other), at.x + r * Math.cos(a), at.y + r * Math.sin(a)));
      }
      cy.add(add);
      const edges = [];
      const linking = new Set();
      for (const l of around) {
        const e = edge(l);
        if (linking.has(e.data.id) || cy.getElementById(e.data.id).nonempty()) continue;
        linking.add(e.data.id);
        edges.push(e);
      }
      cy.add(edges);
    }, null, () => {
      // Not read this time: opening the node again asks again.
      if (asked === generation) expanded.delete(id);
    });
  }

  // Takes a graph document: its tasks, projects and themes and the links
  // among them are drawn; "totalNodes" and "totalLinks" say how large the
  // whole graph is when the document holds only part of it.
  function setGraph(graph) {
    const started = performance.now();
    notice.hidden = true;
    generation++;
    nodes = new Map();
    byKey = new Map();
    expanded = new Set();
    const links = Array.isArray(graph && graph.links) ? graph.links : [];
    for (const n of (graph && graph.nodes) || []) remember(n);
    totals = {
      nodes: Number.isFinite(graph && graph.totalNodes) ? graph.totalNodes : nodes.size,
      links: Number.isFinite(graph && graph.totalLinks) ? graph.totalLinks : links.length,
    };
    themeOf = new Map();
    const coreEdges = [];
    for (const l of links) {
      const s = nodes.get(l.source), t = nodes.get(l.target);
      if (!s || !t || !CORE.has(s.label) || !CORE.has(t.label)) continue;
      coreEdges.push(edge(l));
      if (l.type === "PART_OF" && s.label === "Task" && t.label === "Theme" && !themeOf.has(s.id)) themeOf.set(s.id, t.id);
    }
    const core = [];
    for (const n of nodes.values()) if (CORE.has(n.label)) core.push(n);
    const pos = corePositions(core);
    cy.elements().remove();
    // The viewport comes first: it decides whether the titles are drawn.
    fit(pos.values(), 40);
    setTitled(cy.zoom() >= TITLE_ZOOM);
    cy.startBatch();
    cy.add(core.map((n) => element(n, pos.get(n.id).x, pos.get(n.id).y)));
    cy.add(coreEdges);
    cy.endBatch();
    if (selectedKey) select(selectedKey);
    timings.drawMs = Math.round(performance.now() - started);
    const painting = performance.now();
    timings.paintMs = null;
    requestAnimationFrame(() => requestAnimationFrame(() => { timings.paintMs = Math.round(performance.now() - painting); }));
    post({ type: "log", message: "graph page: drew " + core.length + " of " + totals.nodes + " nodes in " +
      timings.drawMs + " ms" });
    drawn();
  }

  // Tells the application once the graph is on screen: the frame after the
  // next one has it, and a selection's centring has ended by then.
  function drawn() {
    const asked = generation;
    setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(() => {
      if (asked === generation) post({ type: "drawn" });
    })), 250);
  }

  function select(key) {
    selectedKey = key;
    cy.nodes(".selected").removeClass("selected");
    const id = byKey.get("Task|" + key);
    if (id === undefined) return;
    const n = cy.getElementById(String(id));
    if (n.empty()) return;
    n.addClass("selected");
    expand(id);
    cy.animate({ center: { eles: n } }, { duration: 200 });
  }

  function detailClosed() {
    selectedKey = null;
    cy.nodes(".selected").removeClass("selected");
  }

  // The graph could not be read: what is drawn stays, and the notice says
  // so with a button that asks again at once.
  const notice = document.getElementById("notice");
  function failed(text) {
    notice.querySelector("span").textContent = String(text);
    notice.hidden = false;
  }
  document.getElementById("retry").addEventListener("click", () => post({ type: "retry" }));

  // What the page shows now, for the application's checks.
  function inspect() {
    return {
      nodes: totals.nodes, links: totals.links, drawn: cy.nodes().length,
      drawnLinks: cy.edges().length, selected: selectedKey, timings,
      titled: cy.nodes().nonempty() && cy.nodes()[0].style("label") !== "",
      failure: notice.hidden ? null : notice.querySelector("span").textContent,
      highlighted: cy.nodes(".selected").map((n) => n.data("key")),
    };
  }

  // How many nodes the graph the page has holds, read without walking what
  // is drawn: what a check asks again and again while it waits for a new
  // graph, without taking the page's thread from the drawing.
  function known() { return totals.nodes; }

  // The application's document, fetched as bytes: far cheaper than the same
  // text handed over as script source. One fetch at a time: a document that
  // comes while one is being fetched and drawn is fetched after it, and
  // only the newest of those, so that a graph that keeps changing never
  // piles up fetches the page cannot keep up with.
  let loading = false;
  let nextLoad = null;
  function load(url) {
    if (loading) {
      nextLoad = url;
      return;
    }
    loading = true;
    const fetching = performance.now();
    getJSON(url, (doc) => {
      timings.fetchMs = Math.round(performance.now() - fetching) - timings.parseMs;
      setGraph(doc);
    }, () => {
      loading = false;
      const next = nextLoad;
      nextLoad = null;
      if (next) load(next);
    });
  }

  // The page's own controls: a question goes to a new chat, and the
  // collected activity is organised now.
  document.getElementById("tidy").addEventListener("click", () => post({ type: "runBatch" }));
  const ask = document.getElementById("ask");
  ask.addEventListener("keydown", (e) => {
    // Enter while a Korean syllable is being composed only ends the syllable.
    if (e.key !== "Enter" || e.isComposing) return;
    const q = ask.value;
    if (!q.trim()) return;
    post({ type: "ask", q });
    ask.value = "";
  });

  window.TL = { setGraph, select, detailClosed, post, inspect, known, load, failed };

  // The drawing surface is made while the application writes the graph,
  // not after the graph has come, and before the application can call
  // anything of the page's: every function above may take it as made.
  makeCy();

  new QWebChannel(qt.webChannelTransport, (channel) => {
    bridge = channel.objects.tl;
    for (const m of queue.splice(0)) bridge.postMessage(m);
    post({ type: "ready" });
  });
})();
