(function () {
  'use strict';

  // Reads the local HUD and prints one JSON line per change (and a heartbeat) to the console:
  // "[VT-LIVE] {...}" for the scoreboard, "[VT-ROSTER] {...}" for the team lists.
  var LIVE_TAG = '[VT-LIVE]';
  var ROSTER_TAG = '[VT-ROSTER]';
  var DIAG_TAG = '[VT-LIVE-DIAG]';
  var SCHEMA_VERSION = 2;
  var POLL_INTERVAL_SEC = 2;
  var HEARTBEAT_INTERVAL_SEC = 20;
  var PLAYER_SCAN_DEPTH = 13;
  var ITEM_SCAN_DEPTH = 16;
  var MAX_ITEMS = 16;
  var BFS_VISIT_LIMIT = 16;
  var DIAG_KEY_LIMIT = 20;
  var ACCOUNT_ATTR_KEYS = ['steamid', 'accountid', 'steamId', 'accountId', 'xuid'];

  var contextPanel = $.GetContextPanel();
  var lastLivePayload = '';
  var lastRosterPayload = '';
  var elapsedSec = 0;
  var lastLiveAt = 0;
  var clockPanel = null;
  var diagPrinted = false;

  // ---- guarded panel access: a missing method or a thrown error is no value ----

  function safeCall(panel, method, args) {
    try {
      if (!panel) return null;
      var fn = panel[method];
      if (typeof fn !== 'function') return null;
      var value = fn.apply(panel, args || []);
      return value === undefined ? null : value;
    } catch (e) {
      return null;
    }
  }

  function safeProp(panel, name) {
    try {
      if (!panel) return null;
      var value = panel[name];
      return value === undefined ? null : value;
    } catch (e) {
      return null;
    }
  }

  function isUsable(panel) {
    return safeCall(panel, 'IsValid', []) === true;
  }

  function safeChildren(panel) {
    var kids = safeCall(panel, 'Children', []);
    var out = [];
    if (!kids || typeof kids.length !== 'number') return out;
    for (var i = 0; i < kids.length; i++) {
      if (kids[i]) out.push(kids[i]);
    }
    return out;
  }

  function safeHasClass(panel, cls) {
    return safeCall(panel, 'BHasClass', [cls]) === true;
  }

  function safeFind(panel, id) {
    return safeCall(panel, 'FindChildTraverse', [id]);
  }

  function isSet(value) {
    return value !== null && value !== undefined && value !== '' && value !== 0;
  }

  // Compact JSON in which no string can look like a console tag or end the line.
  function toLine(value) {
    return JSON.stringify(value)
      .replace(/\[(?=[A-Z])/g, '\\u005b')
      .replace(/\u2028/g, '\\u2028')
      .replace(/\u2029/g, '\\u2029');
  }

  // ---- tokens ----

  function resolveToken(panel, token) {
    try {
      var text = $.Localize(token, panel);
      if (typeof text === 'string' && text.length > 0 && text.indexOf('{') < 0) return text;
    } catch (e) {
      // unresolved
    }
    return null;
  }

  function resolveFirstInt(panel, tokens) {
    for (var i = 0; i < tokens.length; i++) {
      var text = resolveToken(panel, tokens[i]);
      if (text === null) continue;
      var value = parseInt(text.replace(/[^0-9-]/g, ''), 10);
      if (!isNaN(value)) return value;
    }
    return null;
  }

  function stripMarkup(text) {
    return String(text).replace(/<[^>]*>/g, '');
  }

  // ---- clock and players ----

  function findClockPanel() {
    var panel = safeCall(contextPanel, 'GetParent', []);
    for (var guard = 0; panel && guard < 256; guard++) {
      if (safeProp(panel, 'paneltype') === 'CitadelHudTopBar') return safeFind(panel, 'GameTime');
      panel = safeCall(panel, 'GetParent', []);
    }
    return null;
  }

  function readMatchClock() {
    var clock = resolveToken(contextPanel, '{s:game_clock}');
    if (clock !== null) return clock;
    if (!clockPanel || !isUsable(clockPanel)) clockPanel = findClockPanel();
    if (!clockPanel) return null;
    clock = resolveToken(clockPanel, '{s:game_clock}');
    if (clock !== null) return clock;
    var text = safeProp(clockPanel, 'text');
    if (typeof text === 'string' && text.length > 0 && text.indexOf('{') < 0) return stripMarkup(text);
    return null;
  }

  function collectPlayerPanels() {
    var found = [];
    function walk(panel, depth) {
      var kids = safeChildren(panel);
      for (var i = 0; i < kids.length; i++) {
        if (resolveToken(kids[i], '{s:player_name}') !== null) {
          found.push(kids[i]);
        } else if (depth < PLAYER_SCAN_DEPTH) {
          walk(kids[i], depth + 1);
        }
      }
    }
    walk(contextPanel, 1);
    return found;
  }

  // ---- items ----

  function readImageSource(panel) {
    var sources = [
      safeCall(panel, 'GetImageSrc', []),
      safeCall(panel, 'GetImagePath', []),
      safeProp(panel, 'src'),
      safeCall(panel, 'GetAttributeString', ['src', '']),
      safeCall(panel, 'GetAttributeString', ['image', ''])
    ];
    for (var i = 0; i < sources.length; i++) {
      if (typeof sources[i] === 'string' && sources[i].length > 0) return sources[i];
    }
    var style = safeProp(panel, 'style');
    var background = safeProp(style, 'backgroundImage');
    if (typeof background === 'string' && background.length > 0) return background;
    return null;
  }

  function extractModTokenFromPanel(panel) {
    var i;
    var value;
    var id = resolveFirstInt(panel, ['{i:ability_id}', '{d:ability_id}', '{u:ability_id}',
      '{i:mod_id}', '{d:mod_id}', '{i:item_id}']);
    if (id !== null && id > 0) return id;

    var intAttrs = ['ability_id', 'abilityid', 'mod_id', 'item_id'];
    for (i = 0; i < intAttrs.length; i++) {
      value = safeCall(panel, 'GetAttributeInt', [intAttrs[i], 0]);
      if (typeof value === 'number' && value !== 0) {
        if (value > 0) return value;
        break;
      }
    }

    var numProps = ['abilityid', 'abilityId', 'ability_id', 'modId', 'mod_id', 'itemId', 'item_id'];
    for (i = 0; i < numProps.length; i++) {
      value = safeProp(panel, numProps[i]);
      if (typeof value === 'number' && value > 0) return value;
    }

    var data = safeCall(panel, 'Data', []);
    if (data && typeof data === 'object') {
      var dataIds = ['ability_id', 'abilityId', 'abilityid', 'mod_id', 'item_id'];
      var dataNames = ['ability_name', 'abilityname', 'mod_name', 'item_name', 'name'];
      var picked = null;
      for (i = 0; i < dataIds.length && picked === null; i++) {
        value = safeProp(data, dataIds[i]);
        if (isSet(value)) picked = value;
      }
      if (typeof picked === 'number' && picked > 0) return picked;
      picked = null;
      for (i = 0; i < dataNames.length && picked === null; i++) {
        value = safeProp(data, dataNames[i]);
        if (isSet(value)) picked = value;
      }
      if (typeof picked === 'string' && picked.length > 0) {
        value = stripMarkup(picked);
        if (value.length > 0) return value;
      }
    }

    var textTokens = ['{s:mod_name}', '{s:ability_name}', '{s:item_name}', '{s:title}', '{s:name}',
      '{s:item_info}'];
    for (i = 0; i < textTokens.length; i++) {
      value = resolveToken(panel, textTokens[i]);
      if (value !== null) {
        value = stripMarkup(value);
        if (value.length > 0) return value;
        break;
      }
    }

    var textProps = ['abilityname', 'abilityName', 'ability_name', 'modname', 'modName', 'mod_name',
      'itemname', 'itemName', 'item_name'];
    for (i = 0; i < textProps.length; i++) {
      value = safeProp(panel, textProps[i]);
      if (typeof value === 'string') {
        value = stripMarkup(value);
        if (value.length > 0) return value;
      }
    }

    var textAttrs = ['ability_name', 'abilityname', 'mod_name', 'item_name'];
    for (i = 0; i < textAttrs.length; i++) {
      value = safeCall(panel, 'GetAttributeString', [textAttrs[i], '']);
      if (typeof value === 'string') {
        value = stripMarkup(value);
        if (value.length > 0) return value;
      }
    }

    return readImageSource(panel);
  }

  function extractModToken(node) {
    var token = extractModTokenFromPanel(node);
    if (token !== null) return token;
    var named = ['ModIconImage', 'AbilityImage', 'mod_icon', 'Container', 'ItemIcon'];
    for (var i = 0; i < named.length; i++) {
      var child = safeFind(node, named[i]);
      if (!child) continue;
      token = extractModTokenFromPanel(child);
      if (token !== null) return token;
    }
    var queue = safeChildren(node);
    var visited = 0;
    while (queue.length > 0 && visited < BFS_VISIT_LIMIT) {
      var panel = queue.shift();
      visited++;
      token = extractModTokenFromPanel(panel);
      if (token !== null) return token;
      queue = queue.concat(safeChildren(panel));
    }
    return null;
  }

  function isModNode(panel) {
    var type = safeProp(panel, 'paneltype');
    var id = safeProp(panel, 'id');
    return type === 'CitadelModIcon' || type === 'CitadelShopModIcon' || id === 'modIconContainer' ||
      id === 'ModIcon' || safeHasClass(panel, 'CitadelModIcon') || safeHasClass(panel, 'hasAbility');
  }

  function collectModNodes(root) {
    var nodes = [];
    function visit(panel, depth) {
      if (isModNode(panel)) {
        nodes.push(panel);
        return;
      }
      if (depth >= ITEM_SCAN_DEPTH) return;
      var kids = safeChildren(panel);
      for (var i = 0; i < kids.length; i++) visit(kids[i], depth + 1);
    }
    visit(root, 0);
    return nodes;
  }

  function extractPlayerItems(panel) {
    var roots = [];
    var mods = safeFind(panel, 'PlayerModsContainer');
    if (mods) roots.push(mods);
    var icons = safeFind(panel, 'ModIconsContainer');
    if (icons) roots.push(icons);
    roots.push(panel);
    var nodes = [];
    for (var r = 0; r < roots.length && nodes.length === 0; r++) nodes = collectModNodes(roots[r]);

    var items = [];
    var seen = [];
    for (var i = 0; i < nodes.length && items.length < MAX_ITEMS; i++) {
      var node = nodes[i];
      if (safeHasClass(node, 'isTier0') || safeHasClass(node, 'unowned') || safeHasClass(node, 'empty')) continue;
      var token = extractModToken(node);
      if (token === null || token === '') continue;
      var key = String(token);
      if (seen.indexOf(key) >= 0) continue;
      seen.push(key);
      items.push(token);
    }
    return items;
  }

  function extractPlayerSnapshot(panel) {
    return {
      n: resolveToken(panel, '{s:player_name}'),
      hid: resolveFirstInt(panel, ['{i:hero_id}', '{d:hero_id}']),
      hn: resolveToken(panel, '{s:hero_name}'),
      s: resolveToken(panel, '{s:gold}'),
      l: resolveFirstInt(panel, ['{i:player_level}']),
      k: resolveFirstInt(panel, ['{i:kills}']),
      d: resolveFirstInt(panel, ['{i:deaths}']),
      a: resolveFirstInt(panel, ['{i:assists}']),
      o: resolveFirstInt(panel, ['{i:objective_damage}']),
      me: safeHasClass(panel, 'LocalPlayer'),
      dead: safeHasClass(panel, 'Dead'),
      it: extractPlayerItems(panel)
    };
  }

  // ---- side and roster ----

  function detectTeamSide() {
    var id = safeProp(contextPanel, 'id');
    if (id === 'TeamFriendly') return 'friendly';
    if (id === 'TeamEnemy') return 'enemy';
    if (typeof id === 'string' && id.length > 0) return id;
    return 'unknown';
  }

  function findHudRoot() {
    var root = contextPanel;
    for (var guard = 0; guard < 256; guard++) {
      var parent = safeCall(root, 'GetParent', []);
      if (!parent) break;
      root = parent;
    }
    return root;
  }

  function firstCleanText(panel) {
    var text = safeProp(panel, 'text');
    if (typeof text === 'string' && text.length > 0 && text.indexOf('{') < 0) return text;
    var kids = safeChildren(panel);
    for (var i = 0; i < kids.length; i++) {
      var found = firstCleanText(kids[i]);
      if (found !== null) return found;
    }
    return null;
  }

  function extractAvatarSteamId(avatar) {
    for (var i = 0; i < ACCOUNT_ATTR_KEYS.length; i++) {
      var key = ACCOUNT_ATTR_KEYS[i];
      var value = safeProp(avatar, key);
      if (isSet(value)) return String(value);
      var attr = safeCall(avatar, 'GetAttributeString', [key, '']);
      if (typeof attr === 'string' && attr.length > 0) return attr;
    }
    return null;
  }

  function emitRosterIfChanged() {
    var root = findHudRoot();
    var lists = ['Team1Players', 'Team2Players'];
    var teams = [];
    for (var t = 0; t < lists.length; t++) {
      var list = safeFind(root, lists[t]);
      if (!list) continue;
      var players = [];
      var kids = safeChildren(list);
      for (var i = 0; i < kids.length; i++) {
        var userName = safeFind(kids[i], 'UserName');
        var avatar = safeFind(kids[i], 'AvatarImage');
        players.push({
          n: userName ? firstCleanText(userName) : null,
          id: avatar ? extractAvatarSteamId(avatar) : null
        });
      }
      teams.push({ players: players });
    }
    if (teams.length === 0) return;
    var json = toLine({ v: SCHEMA_VERSION, teams: teams });
    if (json === lastRosterPayload) return;
    $.Msg(ROSTER_TAG + ' ' + json);
    lastRosterPayload = json;
  }

  // ---- diagnostics: players with souls but no items seen ----

  function propertyNames(panel) {
    var names = [];
    try {
      for (var key in panel) {
        if (names.length >= DIAG_KEY_LIMIT) break;
        names.push(key);
      }
    } catch (e) {
      // no names
    }
    return names;
  }

  function isRich(souls) {
    if (typeof souls !== 'string') return false;
    var text = stripMarkup(souls);
    if (text.indexOf('k') >= 0) return true;
    var digits = text.replace(/[^0-9]/g, '');
    return digits.length > 0 && parseInt(digits, 10) >= 2000;
  }

  function maybeEmitDiag(panels, players) {
    if (diagPrinted) return;
    var rich = false;
    var anyItems = false;
    for (var i = 0; i < players.length; i++) {
      if (isRich(players[i].s)) rich = true;
      if (players[i].it.length > 0) anyItems = true;
    }
    if (!rich || anyItems) return;
    var first = panels[0];
    var container = safeFind(first, 'PlayerModsContainer');
    var nodes = collectModNodes(container || first);
    var node0 = nodes.length > 0 ? nodes[0] : null;
    var image = node0 ? safeFind(node0, 'ModIconImage') : null;
    var node0Text = node0 ? String(safeProp(node0, 'paneltype')) + '#' + String(safeProp(node0, 'id')) : 'none';
    $.Msg(DIAG_TAG + ' pmc=' + (container ? 'true' : 'false') + ' nodes=' + nodes.length + ' node0=' + node0Text +
      ' keys=' + toLine(node0 ? propertyNames(node0) : []) + ' imgKeys=' + toLine(image ? propertyNames(image) : []));
    diagPrinted = true;
  }

  // ---- polling ----

  function pollHud() {
    elapsedSec += POLL_INTERVAL_SEC;
    var panels = collectPlayerPanels();
    if (panels.length > 0) {
      var players = [];
      for (var i = 0; i < panels.length; i++) players.push(extractPlayerSnapshot(panels[i]));
      maybeEmitDiag(panels, players);
      var json = toLine({ v: SCHEMA_VERSION, side: detectTeamSide(), clock: readMatchClock(), players: players });
      if (json !== lastLivePayload || elapsedSec - lastLiveAt >= HEARTBEAT_INTERVAL_SEC) {
        $.Msg(LIVE_TAG + ' ' + json);
        lastLivePayload = json;
        lastLiveAt = elapsedSec;
      }
    }
    if (detectTeamSide() === 'friendly') emitRosterIfChanged();
  }

  function scheduleNext() {
    $.Schedule(POLL_INTERVAL_SEC, function () {
      if (!isUsable(contextPanel)) return;
      try {
        pollHud();
      } catch (e) {
        // a failed poll prints nothing more; the next one runs as usual
      }
      scheduleNext();
    });
  }

  scheduleNext();
})();
