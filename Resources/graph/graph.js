// The work graph page. The application hands it the whole graph; the page
// draws the tasks, projects and themes at once and a node's neighbourhood
// when the user opens it, so a year of links never reaches the canvas.
(function () {
  "use strict";

  const CORE = new Set(["Task", "Project", "Theme"]);
  const NEIGHBOURS = 150;
  const COLORS = {
    Theme: "#8a7566", Task: "#5e97c8", Project: "#3d9b6b", Session: "#b4d0e4",
    Resource: "#c4b5a8", App: "#736d68", Topic: "#cc9a5e", Problem: "#c0573f",
  };

  let bridge = null;
  const queue = [];
  let cy = null;
  let nodes = new Map();      // id -> node of the document
  let byKey = new Map();      // label|key -> id
  let adjacency = new Map();  // id -> [link index], filled per node on demand
  let themeOf = new Map();    // task id -> theme id
  let links = [];
  let expanded = new Set();
  let selectedKey = null;
  let lastDrawMs = null;

  function post(message) {
    if (bridge) bridge.postMessage(message);
    else queue.push(message);
  }

  window.addEventListener("error", (e) => post({ type: "log", message: "graph page: " + e.message }));

  function color(label) { return COLORS[label] || "#aaaaaa"; }

  function element(n, x, y) {
    return {
      group: "nodes",
      data: { id: String(n.id), label: n.label, key: n.key, title: n.title || n.key, color: color(n.label),
              size: n.label === "Theme" ? 34 : n.label === "Project" ? 26 : 14 },
      position: { x, y },
    };
  }

  function edge(index) {
    const l = links[index];
    return { group: "edges", data: { id: "e" + index, source: String(l.source), target: String(l.target), type: l.type } };
  }

  // Themes on a circle, each theme's tasks around it, projects on an outer
  // ring: positions computed here instead of a force layout over thousands.
  function corePositions(core) {
    const themes = core.filter((n) => n.label === "Theme");
    const projects = core.filter((n) => n.label === "Project");
    const tasks = core.filter((n) => n.label === "Task");
    const pos = new Map();
    const ringR = Math.max(400, themes.length * 90);
    themes.forEach((t, i) => {
      const a = (2 * Math.PI * i) / Math.max(1, themes.length);
      pos.set(t.id, { x: ringR * Math.cos(a), y: ringR * Math.sin(a) });
    });
    const members = new Map();
    for (const t of tasks) {
      let theme = themeOf.get(t.id);
      if (theme === undefined || !pos.has(theme)) theme = null;
      if (!members.has(theme)) members.set(theme, []);
      members.get(theme).push(t);
    }
    for (const [theme, list] of members) {
      const centre = theme === null ? { x: 0, y: 0 } : pos.get(theme);
      list.forEach((t, i) => {
        // A spiral keeps thousands of tasks apart without a layout pass.
        const r = 40 + 9 * Math.sqrt(i) * 4;
        const a = i * 2.39996;
        pos.set(t.id, { x: centre.x + r * Math.cos(a), y: centre.y + r * Math.sin(a) });
      });
    }
    const outer = ringR * 1.8 + 300;
    projects.forEach((p, i) => {
      const a = (2 * Math.PI * i) / Math.max(1, projects.length);
      pos.set(p.id, { x: outer * Math.cos(a), y: outer * Math.sin(a) });
    });
    return pos;
  }

  function ensureCy() {
    if (cy) return cy;
    cy = cytoscape({
      container: document.getElementById("graph"),
      textureOnViewport: true,
      hideEdgesOnViewport: true,
      pixelRatio: 1,
      minZoom: 0.02,
      maxZoom: 4,
      style: [
        { selector: "node", style: {
          "background-color": "data(color)", width: "data(size)", height: "data(size)",
          label: "data(title)", "font-size": 10, color: "#3d2f27", "min-zoomed-font-size": 8,
          "text-valign": "bottom", "text-margin-y": 3, "text-max-width": 140, "text-wrap": "ellipsis" } },
        { selector: "edge", style: { width: 1, "line-color": "#d8d2cc", "curve-style": "haystack", opacity: 0.7 } },
        { selector: "node.selected", style: { "border-width": 3, "border-color": "#24150f" } },
      ],
    });
    cy.on("tap", "node", (e) => {
      const d = e.target.data();
      expand(Number(d.id));
      if (d.label === "Task") post({ type: "task", key: d.key });
      else post({ type: "node", label: d.label, key: d.key });
    });
    cy.on("cxttap", "node", (e) => {
      const d = e.target.data();
      post({ type: "nodeMenu", label: d.label, key: d.key });
    });
    cy.on("dbltap", "node", (e) => {
      const d = e.target.data();
      if (d.label === "Resource") post({ type: "open", uri: d.key });
      else if (d.label === "App") post({ type: "openApp", bundle: d.key });
      else if (d.label === "Session") post({ type: "resume", label: d.label, key: d.key });
    });
    cy.on("tap", (e) => { if (e.target === cy) post({ type: "closeTask" }); });
    return cy;
  }

  // A node's links, found by one pass over the list the first time they are
  // asked for: building the index for 1.5 M links up front costs seconds.
  function linksOf(id) {
    let list = adjacency.get(id);
    if (list) return list;
    list = [];
    for (let i = 0; i < links.length; i++) if (links[i].source === id || links[i].target === id) list.push(i);
    adjacency.set(id, list);
    return list;
  }

  // Adds the node's neighbours (the most linked first, at most NEIGHBOURS)
  // around it, with the links between what is drawn.
  function expand(id) {
    if (expanded.has(id) || !nodes.has(id)) return;
    expanded.add(id);
    const centre = cy.getElementById(String(id));
    const at = centre.nonempty() ? centre.position() : { x: 0, y: 0 };
    const around = linksOf(id).slice();
    around.sort((a, b) => (links[b].hits || 0) - (links[a].hits || 0));
    const add = [];
    let placed = 0;
    for (const li of around.slice(0, NEIGHBOURS)) {
      const l = links[li];
      const other = l.source === id ? l.target : l.source;
      if (cy.getElementById(String(other)).empty() && nodes.has(other)) {
        const a = (2 * Math.PI * placed) / Math.min(NEIGHBOURS, around.length);
        const r = 90 + 12 * Math.floor(placed / 24);
        add.push(element(nodes.get(other), at.x + r * Math.cos(a), at.y + r * Math.sin(a)));
        placed++;
      }
    }
    cy.add(add);
    const edges = [];
    for (const li of around.slice(0, NEIGHBOURS)) {
      if (cy.getElementById("e" + li).empty()) edges.push(edge(li));
    }
    cy.add(edges);
  }

  function setGraph(graph) {
    const started = performance.now();
    nodes = new Map();
    byKey = new Map();
    adjacency = new Map();
    expanded = new Set();
    links = Array.isArray(graph && graph.links) ? graph.links : [];
    for (const n of (graph && graph.nodes) || []) {
      nodes.set(n.id, n);
      byKey.set(n.label + "|" + n.key, n.id);
    }
    themeOf = new Map();
    const coreEdges = [];
    for (let i = 0; i < links.length; i++) {
      const l = links[i];
      const s = nodes.get(l.source), t = nodes.get(l.target);
      if (!s || !t || !CORE.has(s.label) || !CORE.has(t.label)) continue;
      coreEdges.push(edge(i));
      if (l.type === "PART_OF" && s.label === "Task" && t.label === "Theme" && !themeOf.has(s.id)) themeOf.set(s.id, t.id);
    }
    const core = [];
    for (const n of nodes.values()) if (CORE.has(n.label)) core.push(n);
    const pos = corePositions(core);
    ensureCy();
    cy.startBatch();
    cy.elements().remove();
    cy.add(core.map((n) => element(n, pos.get(n.id).x, pos.get(n.id).y)));
    cy.add(coreEdges);
    cy.endBatch();
    cy.fit(undefined, 40);
    if (selectedKey) select(selectedKey);
    lastDrawMs = Math.round(performance.now() - started);
    post({ type: "log", message: "graph page: drew " + core.length + " of " + nodes.size + " nodes in " +
      Math.round(performance.now() - started) + " ms" });
  }

  function select(key) {
    selectedKey = key;
    if (!cy) return;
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
    if (cy) cy.nodes(".selected").removeClass("selected");
  }

  // What the page shows now, for the application's checks.
  function inspect() {
    return {
      nodes: nodes.size, links: links.length, drawn: cy ? cy.nodes().length : 0,
      drawnLinks: cy ? cy.edges().length : 0, selected: selectedKey, lastDrawMs,
      highlighted: cy ? cy.nodes(".selected").map((n) => n.data("key")) : [],
    };
  }

  // The application's document, fetched as bytes: far cheaper than the same
  // text handed over as script source.
  function load(url) {
    const request = new XMLHttpRequest();
    request.open("GET", url);
    request.onload = () => {
      try {
        setGraph(JSON.parse(request.responseText));
      } catch (e) {
        post({ type: "log", message: "graph page: " + e });
      }
    };
    request.onerror = () => post({ type: "log", message: "graph page: the graph did not load" });
    request.send();
  }

  window.TL = { setGraph, select, detailClosed, post, inspect, load };

  new QWebChannel(qt.webChannelTransport, (channel) => {
    bridge = channel.objects.tl;
    for (const m of queue.splice(0)) bridge.postMessage(m);
    post({ type: "ready" });
  });
})();
