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
  let aroundOf = new Map();   // opened node id -> the ids of its drawn neighbourhood
  let pushes = 0;             // one more with every graph document taken
  let laidOut = false;        // the first graph has been laid out and fitted to the view
  let coreEdgeIds = new Set(); // the links among tasks, projects and themes the last graph drew
  let generation = 0;         // one more with every graph handed over
  let selected = null;        // { label, key } of the node whose sheet is open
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
  // Links show from this zoom on. Further out a link is drawn a tenth of a
  // pixel wide and pale, which leaves nothing on screen, yet the canvas
  // strokes each one again at every change: for a year's graph seen whole,
  // about half of the picture's time. They go and come by a class of their
  // own that hides them: a change of the whole style would have the canvas
  // draw every node afresh as well, a second for a year's graph, and links
  // taken out of the drawing would all be laid out again when they come.
  const LINK_ZOOM = 0.1;
  let linked = true;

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
      { selector: "edge.far", style: { visibility: "hidden" } },
      { selector: "node.selected", style: { "border-width": 3, "border-color": "#24150f" } },
    ]);
  }

  // Titles, once shown, stay until a graph is drawn afresh; links come and
  // go with the zoom.
  function restyle(fresh) {
    const zoom = cy.zoom();
    const nextTitled = (titled && !fresh) || zoom >= TITLE_ZOOM;
    if (nextTitled !== titled) {
      titled = nextTitled;
      cy.style().fromJson(styles()).update();
    }
    if (linked !== (zoom >= LINK_ZOOM)) {
      linked = !linked;
      cy.batch(() => (linked ? cy.edges().removeClass("far") : cy.edges().addClass("far")));
    }
  }

  // Adds the given links, drawn or not as the zoom has it.
  function addLinks(links) {
    const added = cy.add(links);
    if (!linked) added.addClass("far");
  }

  // cytoscape's renderer runs a frame loop that asks for the next frame at
  // the end of every frame, whether or not anything is to be drawn: the web
  // engine then composites sixty frames a second for as long as the page is
  // on screen, at a few per cent of a core. The page lets that loop ask for
  // frames only while the renderer has work: a picture asked for (every
  // change, pan, zoom, drag, resize and animation step asks for one),
  // textures and layers queued to be drawn sharper, and a quarter of a
  // second of frames after the last picture, for what the renderer looks at
  // only in its frames. Then the loop is held, and whatever gives the
  // renderer work lets it run again at once: a picture asked for, an
  // animation started, a texture or a layer queued. The last matters on its
  // own: the layer cache queues its sharper layers from a timer of its own
  // and asks for no picture, so a held loop would never draw them. The
  // first frame callback that asks for the next frame from within itself is
  // the loop, the renderer's, started as it is made; every other request
  // passes as it is.
  const askFrame = window.requestAnimationFrame.bind(window);
  const SETTLING_FRAMES = 15;
  const frames = { renderer: null, queued: null, loop: null, running: null, held: false, quiet: 0 };

  function runFrame(fn) {
    return (time) => {
      frames.running = fn;
      try { fn(time); } finally { frames.running = null; }
    };
  }

  window.requestAnimationFrame = function (fn) {
    if (!frames.loop && fn === frames.running) frames.loop = fn;
    if (fn === frames.loop && frames.renderer && rendererRests()) {
      frames.held = true;
      return 0;
    }
    return askFrame(runFrame(fn));
  };

  // Quiet frames count from the last picture (see the "render" handler
  // below), not from the last request: the renderer clears its request
  // before it draws, so at the end of a frame that drew nothing is asked
  // for any more.
  function rendererRests() {
    if (frames.renderer.requestedFrame || frames.queued()) {
      frames.quiet = 0;
      return false;
    }
    return ++frames.quiet > SETTLING_FRAMES;
  }

  function wakeRenderer() {
    if (!frames.held) return;
    frames.held = false;
    frames.quiet = 0;
    askFrame(runFrame(frames.loop));
  }

  // What the renderer is read by: its flag of a picture asked for, its
  // queues of textures and layers to sharpen, and where pictures are asked
  // for, animations start and work is queued. A renderer built otherwise
  // keeps its loop running (and says so in the log), which costs a few per
  // cent of a core but never a picture left half drawn.
  function holdRendererAtRest() {
    const r = cy.renderer();
    const data = r && r.data;
    const caches = data ? [data.eleTxrCache, data.lblTxrCache, data.slbTxrCache, data.tlbTxrCache] : [];
    const layerCache = data && data.lyrTxrCache;
    const layers = layerCache && layerCache.layersQueue;
    const known = r && typeof r.redraw === "function" && typeof r.requestedFrame === "boolean" &&
      caches.every((c) => c && typeof c.getElementQueue === "function" && typeof c.queueElement === "function") &&
      layers && typeof layers.size === "function" && typeof layerCache.queueLayer === "function" &&
      typeof cy.animate === "function" && typeof cy.addToAnimationPool === "function";
    if (!known) {
      post({ type: "log", message: "graph page: the renderer is not the one this page knows; it draws every frame" });
      return;
    }
    const wakeAfter = (owner, name) => {
      const call = owner[name];
      owner[name] = function () {
        const result = call.apply(this, arguments);
        wakeRenderer();
        return result;
      };
    };
    wakeAfter(r, "redraw");
    // Animations step in the loop's frames; one started while the loop is
    // held would wait for the next picture asked for.
    wakeAfter(cy, "animate");
    wakeAfter(cy, "addToAnimationPool");
    for (const c of caches) wakeAfter(c, "queueElement");
    wakeAfter(layerCache, "queueLayer");
    cy.on("render", () => { frames.quiet = 0; });
    frames.queued = () => layers.size() > 0 || caches.some((c) => c.getElementQueue().size() > 0);
    frames.renderer = r;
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
    holdRendererAtRest();
    followResizes(document.getElementById("graph"));
    // The zoom decides whether titles and links are drawn.
    cy.on("zoom", () => restyle(false));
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
  // drawn. An answer for a graph drawn afresh since is dropped.
  function expand(id) {
    if (expanded.has(id) || !nodes.has(id)) return;
    expanded.add(id);
    const asked = generation;
    getJSON(neighbourhoodURL(id), (doc) => placeNeighbourhood(id, asked, doc), null, () => {
      // Not read this time: opening the node again asks again.
      if (asked === generation && !aroundOf.has(id)) expanded.delete(id);
    });
  }

  function neighbourhoodURL(id) { return "node.json?id=" + id + "&v=" + generation + "." + pushes; }

  // Draws a neighbourhood the application sent, asked for at `asked`. One
  // drawn before is brought up to date: what left it goes, what joined it
  // comes.
  function placeNeighbourhood(id, asked, doc) {
    if (asked !== generation || !expanded.has(id)) return;
    for (const n of doc.nodes || []) if (!nodes.has(n.id)) remember(n);
    const centre = cy.getElementById(String(id));
    const at = centre.nonempty() ? centre.position() : { x: 0, y: 0 };
    const around = Array.isArray(doc.links) ? doc.links : [];
    const neighbours = new Set();
    for (const l of around) neighbours.add(l.source === id ? l.target : l.source);
    const before = aroundOf.get(id);
    aroundOf.set(id, neighbours);
    if (before) dropNeighbours([...before].filter((other) => !neighbours.has(other)));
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
    addLinks(edges);
  }

  // Reads the opened nodes' neighbourhoods again for a new version of the
  // graph, all of them before `then` gets the answers: a neighbourhood not
  // read this time stays as it was drawn.
  function readNeighbourhoods(then) {
    const answers = new Map();
    const asking = [...expanded].filter((id) => nodes.has(id));
    let waiting = asking.length;
    if (!waiting) {
      then(answers);
      return;
    }
    for (const id of asking) {
      getJSON(neighbourhoodURL(id), (doc) => answers.set(id, doc), () => {
        if (--waiting === 0) then(answers);
      });
    }
  }

  // Takes away drawn neighbours that no opened node has any more and that
  // the graph document does not hold either: erased, or no longer linked.
  function dropNeighbours(ids) {
    for (const other of ids) {
      const n = nodes.get(other);
      if (n && CORE.has(n.label)) continue;
      let held = false;
      for (const set of aroundOf.values()) if (set.has(other)) { held = true; break; }
      if (held) continue;
      cy.getElementById(String(other)).remove();
      if (n) {
        nodes.delete(other);
        if (byKey.get(n.label + "|" + n.key) === other) byKey.delete(n.label + "|" + n.key);
      }
    }
  }

  // Takes a graph document: its tasks, projects and themes and the links
  // among them are drawn; "totalNodes" and "totalLinks" say how large the
  // whole graph is when the document holds only part of it. The first graph
  // is laid out and fitted to the view; every later one only changes what
  // differs from what is drawn, so that a new version arriving while the
  // user looks around (every minute or so while they work) keeps where
  // they are, what they opened, and never holds the page for a new layout.
  function setGraph(graph, finished) {
    const started = performance.now();
    notice.hidden = true;
    const links = Array.isArray(graph && graph.links) ? graph.links : [];
    const incoming = new Map();
    for (const n of (graph && graph.nodes) || []) incoming.set(n.id, n);
    const nextThemeOf = new Map();
    const coreEdges = [];
    for (const l of links) {
      const s = incoming.get(l.source), t = incoming.get(l.target);
      if (!s || !t || !CORE.has(s.label) || !CORE.has(t.label)) continue;
      coreEdges.push(edge(l));
      if (l.type === "PART_OF" && s.label === "Task" && t.label === "Theme" && !nextThemeOf.has(s.id)) nextThemeOf.set(s.id, t.id);
    }
    const core = [];
    for (const n of incoming.values()) if (CORE.has(n.label)) core.push(n);
    pushes++;
    const first = !laidOut;
    const prepared = performance.now() - started;
    // A later version and the opened nodes' neighbourhoods read again for
    // it change what is drawn together: one picture drawn afresh, not one
    // for the graph and another for every neighbourhood.
    const show = (neighbourhoods) => {
      try { draw(neighbourhoods); } finally { if (finished) finished(); }
    };
    const draw = (neighbourhoods) => {
      const drawing = performance.now();
      if (first) replaceGraph(incoming, nextThemeOf, core, coreEdges);
      else {
        const asked = generation;
        cy.startBatch();
        applyChanges(incoming, nextThemeOf, core, coreEdges);
        for (const [id, doc] of neighbourhoods) placeNeighbourhood(id, asked, doc);
        cy.endBatch();
      }
      totals = {
        nodes: Number.isFinite(graph && graph.totalNodes) ? graph.totalNodes : incoming.size,
        links: Number.isFinite(graph && graph.totalLinks) ? graph.totalLinks : links.length,
      };
      timings.drawMs = Math.round(prepared + performance.now() - drawing);
      const painting = performance.now();
      timings.paintMs = null;
      requestAnimationFrame(() => requestAnimationFrame(() => { timings.paintMs = Math.round(performance.now() - painting); }));
      post({ type: "log", message: "graph page: " + (first ? "drew " : "updated ") + core.length + " of " + totals.nodes +
        " nodes in " + timings.drawMs + " ms" });
      drawn();
    };
    if (first) show(new Map());
    else readNeighbourhoods(show);
  }

  function replaceGraph(incoming, nextThemeOf, core, coreEdges) {
    generation++;
    nodes = new Map();
    byKey = new Map();
    expanded = new Set();
    aroundOf = new Map();
    for (const n of incoming.values()) remember(n);
    themeOf = nextThemeOf;
    const pos = corePositions(core);
    cy.elements().remove();
    // The viewport comes first: it decides whether titles and links are drawn.
    fit(pos.values(), 40);
    restyle(true);
    cy.startBatch();
    cy.add(core.map((n) => element(n, pos.get(n.id).x, pos.get(n.id).y)));
    addLinks(coreEdges);
    cy.endBatch();
    coreEdgeIds = new Set(coreEdges.map((e) => e.data.id));
    laidOut = core.length > 0;
    if (selected) select(selected.label, selected.key);
  }

  // What changed between the drawn graph and the new one goes in: nodes
  // gone are taken out with their links, changed ones get their new data,
  // new ones a place beside their theme (a new theme or project one on the
  // outside), and the links follow. The viewport, the titles, the selection
  // and the neighbourhoods the user opened stay as they are.
  function applyChanges(incoming, nextThemeOf, core, coreEdges) {
    const gone = [];
    for (const [id, n] of nodes) {
      if (incoming.has(id)) continue;
      // Nodes drawn around an opened node are not part of the document.
      if (!CORE.has(n.label) && cy.getElementById(String(id)).nonempty()) continue;
      gone.push(id);
    }
    const nextEdgeIds = new Set(coreEdges.map((e) => e.data.id));
    cy.startBatch();
    const orphans = [];
    for (const id of gone) {
      const n = nodes.get(id);
      nodes.delete(id);
      if (n && byKey.get(n.label + "|" + n.key) === id) byKey.delete(n.label + "|" + n.key);
      expanded.delete(id);
      if (aroundOf.has(id)) orphans.push(...aroundOf.get(id));
      aroundOf.delete(id);
      cy.getElementById(String(id)).remove();
    }
    dropNeighbours(orphans);
    for (const id of coreEdgeIds) if (!nextEdgeIds.has(id)) cy.getElementById(id).remove();
    themeOf = nextThemeOf;
    const added = [];
    for (const n of core) {
      const drawnNode = cy.getElementById(String(n.id));
      const before = nodes.get(n.id);
      remember(n);
      if (drawnNode.empty()) {
        added.push(n);
        continue;
      }
      if (!before || before.title !== n.title || before.key !== n.key || before.label !== n.label) {
        const { id, ...changed } = element(n, 0, 0).data;
        drawnNode.data(changed);
      }
    }
    for (const n of incoming.values()) if (!nodes.has(n.id)) remember(n);
    const places = newPlaces(added);
    cy.add(added.map((n) => element(n, places.get(n.id).x, places.get(n.id).y)));
    addLinks(coreEdges.filter((e) => cy.getElementById(e.data.id).empty()));
    cy.endBatch();
    coreEdgeIds = nextEdgeIds;
    if (selected) {
      const id = byKey.get(selected.label + "|" + selected.key);
      if (id !== undefined) cy.getElementById(String(id)).addClass("selected");
    }
  }

  // Places for nodes new to a drawn graph, leaving every drawn node where
  // it is: a task takes the next turn of its theme's spiral, a theme the
  // next place on a ring outside everything drawn, a project the next one
  // on the projects' ring.
  function newPlaces(added) {
    const places = new Map();
    if (!added.length) return places;
    let reach = 0;
    const counts = new Map();
    let projectRing = 0, projectCount = 0;
    cy.nodes().forEach((node) => {
      const p = node.position();
      reach = Math.max(reach, Math.hypot(p.x, p.y));
      const label = node.data("label");
      if (label === "Project") { projectRing = Math.max(projectRing, Math.hypot(p.x, p.y)); projectCount++; }
      else if (label === "Task") {
        const theme = themeOf.get(Number(node.id()));
        const key = theme === undefined ? null : theme;
        counts.set(key, (counts.get(key) || 0) + 1);
      }
    });
    const addedThemes = added.filter((n) => n.label === "Theme");
    addedThemes.forEach((t, i) => {
      const a = (2 * Math.PI * i) / addedThemes.length;
      const r = reach + clusterRadius(0) + 200;
      places.set(t.id, { x: r * Math.cos(a), y: r * Math.sin(a) });
    });
    const themeAt = (id) => {
      if (places.has(id)) return places.get(id);
      const drawnTheme = cy.getElementById(String(id));
      return drawnTheme.nonempty() ? drawnTheme.position() : null;
    };
    for (const t of added) {
      if (t.label !== "Task") continue;
      let theme = themeOf.get(t.id);
      let at = theme === undefined ? null : themeAt(theme);
      if (!at) { theme = null; at = { x: 0, y: 0 }; }
      const i = counts.get(theme) || 0;
      counts.set(theme, i + 1);
      const r = FIRST + STEP * Math.sqrt(i);
      const a = i * 2.39996;
      places.set(t.id, { x: at.x + r * Math.cos(a), y: at.y + r * Math.sin(a) });
    }
    const ring = projectRing || reach + 140;
    for (const p of added) {
      if (p.label !== "Project") continue;
      const a = Math.PI / 4 + 2.39996 * projectCount++;
      places.set(p.id, { x: ring * Math.cos(a), y: ring * Math.sin(a) });
    }
    return places;
  }

  // Tells the application once the graph is on screen: the frame after the
  // next one has it, and a selection's centring has ended by then.
  function drawn() {
    const asked = generation;
    setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(() => {
      if (asked === generation) post({ type: "drawn" });
    })), 250);
  }

  // The node whose sheet is open, a task, a theme, a project or any node
  // drawn, is the one marked, and is kept in the middle of what the user
  // sees of the graph until they move the view themselves. The sheet opens
  // in the same moment the node is chosen and narrows the view while the
  // centring runs, so the middle is taken from the view's size as the page
  // has it now, and taken again whenever that size changes.
  let following = null;       // the chosen node while the view keeps it in the middle

  function select(label, key) {
    selected = { label, key };
    following = null;
    cy.nodes(".selected").removeClass("selected");
    const id = byKey.get(label + "|" + key);
    if (id === undefined) return;
    const n = cy.getElementById(String(id));
    if (n.empty()) return;
    n.addClass("selected");
    expand(id);
    following = n;
    centre(n);
  }

  // cytoscape reads the view's size again only a tenth of a second after
  // the last change of it: a centre taken from what it holds would be the
  // one of the view before the sheet opened.
  function centre(n) {
    cy.resize();
    cy.stop(true);
    cy.animate({ center: { eles: n } }, { duration: 200 });
  }

  function followResizes(container) {
    new ResizeObserver(() => {
      if (following && following.removed()) following = null;
      if (following) centre(following);
    }).observe(container);
    cy.on("dragpan scrollzoom pinchzoom", () => { following = null; });
  }

  function detailClosed() {
    selected = null;
    following = null;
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
      drawnLinks: cy.edges().length, selected: selected && selected.key, timings,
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
    let handed = false, ended = false;
    const done = () => {
      if (ended) return;
      ended = true;
      loading = false;
      const next = nextLoad;
      nextLoad = null;
      if (next) load(next);
    };
    getJSON(url, (doc) => {
      timings.fetchMs = Math.round(performance.now() - fetching) - timings.parseMs;
      handed = true;
      // Reading the document and drawing it are two stretches of the
      // page's thread with a frame between them: a pan or a click waits for
      // the longer of the two, not for both.
      afterFrame(() => {
        try { setGraph(doc, done); } catch (e) { done(); throw e; }
      });
    }, () => { if (!handed) done(); });
  }

  // Runs `fn` in a task of its own once the page has painted a frame, or
  // after a moment on a page that paints none because it is out of sight.
  function afterFrame(fn) {
    let ran = false;
    const run = () => {
      if (ran) return;
      ran = true;
      fn();
    };
    requestAnimationFrame(() => setTimeout(run, 0));
    setTimeout(run, 250);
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
