// Runs the bridge script under a mock Panorama API: a panel tree, a manual clock for
// $.Schedule, and an allow-list that records every facility the script touches beyond the
// ones it may use.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import vm from 'node:vm';

const SCRIPT = fs.readFileSync(
  process.env.VV_BRIDGE_SCRIPT ?? new URL('../../src/vpk_builder/bridge_script.js', import.meta.url), 'utf8');

const DOLLAR_ALLOWED = new Set(['GetContextPanel', 'Localize', 'Msg', 'Schedule']);
const PANEL_METHODS = new Set(['Children', 'GetParent', 'FindChildTraverse', 'BHasClass', 'IsValid',
  'GetAttributeInt', 'GetAttributeString', 'GetImageSrc', 'GetImagePath', 'Data']);
// Properties read by the item-token, roster-account and layout rules.
const PANEL_PROPERTIES = new Set(['id', 'paneltype', 'text', 'src', 'style',
  'abilityid', 'abilityId', 'ability_id', 'modId', 'mod_id', 'itemId', 'item_id',
  'abilityname', 'abilityName', 'ability_name', 'modname', 'modName', 'mod_name', 'itemname', 'itemName', 'item_name',
  'steamid', 'accountid', 'steamId', 'accountId', 'xuid']);
// Globals of the language the script may use besides $.
const GLOBALS_ALLOWED = new Set(['$', 'JSON', 'String', 'parseInt', 'isNaN', 'undefined']);

class Hud {
  constructor() {
    this.now = 0;
    this.timers = [];
    this.lines = [];
    this.violations = [];
    this.proxies = new WeakMap();
    this.nodes = new WeakMap();
  }

  // A panel: { id, type, classes, vars (dialog variables), attrs, props, data, text, children }.
  panel(desc = {}) {
    const node = {
      id: desc.id ?? '', paneltype: desc.type ?? 'Panel', classes: desc.classes ?? [],
      vars: desc.vars ?? {}, attrs: desc.attrs ?? {}, props: desc.props ?? {}, data: desc.data,
      text: desc.text, image: desc.image, children: [], parent: null, valid: true,
    };
    for (const child of desc.children ?? []) {
      const c = this.nodes.get(child);
      c.parent = node;
      node.children.push(c);
    }
    const proxy = this.wrap(node);
    return proxy;
  }

  wrap(node) {
    if (this.proxies.has(node)) return this.proxies.get(node);
    const hud = this;
    const methods = {
      Children: () => node.children.map((c) => hud.wrap(c)),
      GetParent: () => (node.parent ? hud.wrap(node.parent) : null),
      FindChildTraverse: (id) => {
        const stack = [...node.children];
        while (stack.length) {
          const c = stack.shift();
          if (c.id === id) return hud.wrap(c);
          stack.unshift(...c.children);
        }
        return null;
      },
      BHasClass: (cls) => node.classes.includes(cls),
      IsValid: () => node.valid,
      GetAttributeInt: (k, d) => (k in node.attrs ? node.attrs[k] : d),
      GetAttributeString: (k, d) => (k in node.attrs ? String(node.attrs[k]) : d),
      GetImageSrc: () => node.image ?? '',
      GetImagePath: () => '',
      Data: () => node.data ?? {},
    };
    const proxy = new Proxy(node, {
      get(target, key) {
        if (typeof key === 'symbol') return undefined;
        if (PANEL_METHODS.has(key)) return methods[key];
        if (!PANEL_PROPERTIES.has(key)) {
          hud.violations.push(`panel.${key}`);
          return undefined;
        }
        if (key === 'id' || key === 'paneltype') return target[key];
        if (key === 'text') return target.text;
        if (key === 'style') return { backgroundImage: '' };
        return target.props[key];
      },
      set(target, key) {
        hud.violations.push(`set panel.${String(key)}`);
        return true;
      },
      has(target, key) { return key in target.props; },
      ownKeys(target) { return Object.keys(target.props); },
      getOwnPropertyDescriptor(target, key) {
        if (!(key in target.props)) return undefined;
        return { value: target.props[key], enumerable: true, configurable: true, writable: true };
      },
      getPrototypeOf() { return null; },
    });
    this.proxies.set(node, proxy);
    this.nodes.set(proxy, node);
    return proxy;
  }

  dollar(context) {
    const hud = this;
    const api = {
      GetContextPanel: () => context,
      Localize: (token, panel) => {
        const node = hud.nodes.get(panel);
        return node && token in node.vars ? node.vars[token] : token;
      },
      Msg: (...parts) => hud.lines.push(parts.join('')),
      Schedule: (delay, fn) => hud.timers.push({ due: hud.now + delay, fn }),
    };
    return new Proxy(api, {
      get(target, key) {
        if (typeof key === 'symbol') return undefined;
        if (!DOLLAR_ALLOWED.has(key)) hud.violations.push(`$.${key}`);
        return target[key];
      },
      set(target, key) {
        hud.violations.push(`set $.${String(key)}`);
        return true;
      },
    });
  }

  // Loads the script with `context` as its context panel. Every free name the script looks
  // up passes the guard first: $ is the mock, the allowed language globals are the context's
  // own, anything else is recorded.
  load(context) {
    const hud = this;
    const dollar = this.dollar(context);
    const guard = new Proxy({}, {
      has(target, key) {
        if (key === '$') return true;
        if (typeof key === 'symbol' || GLOBALS_ALLOWED.has(key)) return false;
        hud.violations.push(`global ${key}`);
        return true;
      },
      get(target, key) { return key === '$' ? dollar : undefined; },
      set(target, key) {
        hud.violations.push(`set global ${String(key)}`);
        return true;
      },
    });
    const ctx = vm.createContext({ guard }, { codeGeneration: { strings: false, wasm: false } });
    vm.runInContext(`with (guard) {\n${SCRIPT}\n}`, ctx);
    return this;
  }

  // Moves the clock and runs the steps that fall due, in order.
  advance(seconds) {
    const end = this.now + seconds;
    for (;;) {
      this.timers.sort((a, b) => a.due - b.due);
      if (!this.timers.length || this.timers[0].due > end) break;
      const t = this.timers.shift();
      this.now = t.due;
      t.fn();
    }
    this.now = end;
  }

  polls(n) { this.advance(2 * n); }

  live() { return this.lines.filter((l) => l.startsWith('[VT-LIVE] ')).map((l) => JSON.parse(l.slice(10))); }
  rosters() { return this.lines.filter((l) => l.startsWith('[VT-ROSTER] ')).map((l) => JSON.parse(l.slice(12))); }
  diags() { return this.lines.filter((l) => l.startsWith('[VT-LIVE-DIAG] ')); }
}

function player(hud, vars, extra = {}) {
  return hud.panel({ vars: { '{s:player_name}': 'P', ...vars }, ...extra });
}

// A friendly scoreboard under a HUD root with a top bar clock and two team lists.
function scoreboard(hud, players, options = {}) {
  const context = hud.panel({ id: options.id ?? 'TeamFriendly', vars: options.contextVars, children: [
    hud.panel({ children: [hud.panel({ children: players })] }),
  ] });
  const topBar = hud.panel({ type: 'CitadelHudTopBar', children: [
    hud.panel({ id: 'GameTime', text: options.clockText ?? '<b>12:34</b>' }),
    context,
  ] });
  const teams = options.teams ?? [];
  hud.panel({ id: 'Root', children: [topBar, ...teams] });
  return context;
}

test('no player panels: no live line, but a friendly roster', () => {
  const hud = new Hud();
  const member = hud.panel({ children: [
    hud.panel({ id: 'UserName', text: '{s:name}', children: [hud.panel({ text: 'Alice' })] }),
    hud.panel({ id: 'AvatarImage', props: { steamid: 0 }, attrs: { accountid: '77' } }),
  ] });
  const context = scoreboard(hud, [], { teams: [hud.panel({ id: 'Team1Players', children: [member] })] });
  hud.load(context).polls(1);
  assert.deepEqual(hud.live(), []);
  assert.equal(hud.lines[0], '[VT-ROSTER] {"v":2,"teams":[{"players":[{"n":"Alice","id":"77"}]}]}');
  hud.polls(3);
  assert.equal(hud.rosters().length, 1, 'an unchanged roster is not printed again');
  assert.deepEqual(hud.violations, []);
});

test('an enemy instance prints no roster', () => {
  const hud = new Hud();
  const context = scoreboard(hud, [player(hud, {})], { id: 'TeamEnemy', teams: [hud.panel({ id: 'Team1Players' })] });
  hud.load(context).polls(2);
  assert.equal(hud.rosters().length, 0);
  assert.equal(hud.live()[0].side, 'enemy');
});

test('first poll after 2 s; heartbeat after 10 unchanged polls, not before', () => {
  const hud = new Hud();
  hud.load(scoreboard(hud, [player(hud, {})]));
  hud.advance(1.9);
  assert.equal(hud.live().length, 0);
  hud.advance(0.1);
  assert.equal(hud.live().length, 1);
  hud.polls(9);
  assert.equal(hud.live().length, 1);
  hud.polls(1);
  assert.equal(hud.live().length, 2);
});

test('a changed payload is printed at once', () => {
  const hud = new Hud();
  const p = player(hud, { '{i:kills}': '1' });
  hud.load(scoreboard(hud, [p])).polls(1);
  hud.nodes.get(p).vars['{i:kills}'] = '2';
  hud.polls(1);
  assert.deepEqual(hud.live().map((l) => l.players[0].k), [1, 2]);
});

test('payload keys in order, numbers from token texts, nulls for the rest', () => {
  const hud = new Hud();
  const p = player(hud, {
    '{s:player_name}': 'Bob', '{d:hero_id}': '12', '{s:hero_name}': 'Hero', '{s:gold}': '1.2k',
    '{i:player_level}': 'lvl 9', '{i:kills}': '1,204', '{i:deaths}': 'none', '{i:assists}': '-3',
  }, { classes: ['LocalPlayer'] });
  hud.load(scoreboard(hud, [p])).polls(1);
  const line = hud.lines.find((l) => l.startsWith('[VT-LIVE] '));
  assert.equal(line, '[VT-LIVE] {"v":2,"side":"friendly","clock":"12:34","players":[{"n":"Bob","hid":12,' +
    '"hn":"Hero","s":"1.2k","l":9,"k":1204,"d":null,"a":-3,"o":null,"me":true,"dead":false,"it":[]}]}');
  assert.deepEqual(hud.violations, []);
});

test('a clock token still holding "{" falls back to the GameTime panel', () => {
  const hud = new Hud();
  const context = scoreboard(hud, [player(hud, {})], { contextVars: { '{s:game_clock}': '{t:clock}' } });
  hud.load(context).polls(1);
  assert.equal(hud.live()[0].clock, '12:34');
  const resolved = new Hud();
  resolved.load(scoreboard(resolved, [player(resolved, {})], { contextVars: { '{s:game_clock}': '05:00' } })).polls(1);
  assert.equal(resolved.live()[0].clock, '05:00');
});

test('side comes from the context panel id', () => {
  for (const [id, side] of [['TeamFriendly', 'friendly'], ['TeamEnemy', 'enemy'], ['Other', 'Other'], ['', 'unknown']]) {
    const hud = new Hud();
    hud.load(scoreboard(hud, [player(hud, {})], { id })).polls(1);
    assert.equal(hud.live()[0].side, side);
  }
});

function icon(hud, desc) {
  return hud.panel({ type: 'CitadelModIcon', ...desc });
}

test('item tokens: duplicates by text dropped, skipped classes, at most 16', () => {
  const hud = new Hud();
  const icons = [
    icon(hud, { attrs: { mod_id: 7 } }),
    icon(hud, { vars: { '{s:mod_name}': '7' } }),
    icon(hud, { classes: ['isTier0'], attrs: { mod_id: 1 } }),
    icon(hud, { classes: ['unowned'], attrs: { mod_id: 2 } }),
    icon(hud, { classes: ['empty'], attrs: { mod_id: 3 } }),
    icon(hud, { vars: { '{i:ability_id}': '0', '{d:ability_id}': '44' }, props: { modId: 5 } }),
    icon(hud, { data: { ability_id: 0, ability_name: '<b>Boots</b>' } }),
    icon(hud, { children: [hud.panel({ id: 'ModIconImage', image: 'file://icon.png' })] }),
  ];
  for (let i = 100; i < 120; i++) icons.push(icon(hud, { props: { item_id: i } }));
  const p = player(hud, {}, { children: [hud.panel({ id: 'PlayerModsContainer', children: icons })] });
  hud.load(scoreboard(hud, [p])).polls(1);
  const it = hud.live()[0].players[0].it;
  assert.deepEqual(it.slice(0, 4), [7, 5, 'Boots', 'file://icon.png']);
  assert.equal(it.length, 16);
  assert.deepEqual(hud.violations, []);
});

test('diagnostic line once, only for a rich player without items', () => {
  const hud = new Hud();
  const poor = player(hud, { '{s:gold}': '1,999' });
  hud.load(scoreboard(hud, [poor])).polls(2);
  assert.equal(hud.diags().length, 0);
  hud.nodes.get(poor).vars['{s:gold}'] = '2,000';
  hud.polls(3);
  assert.deepEqual(hud.diags(), ['[VT-LIVE-DIAG] pmc=false nodes=0 node0=none keys=[] imgKeys=[]']);
  const line = hud.lines.indexOf(hud.diags()[0]);
  assert.ok(hud.lines[line + 1].startsWith('[VT-LIVE] '), 'the diagnostic comes before the live line');

  const withItems = new Hud();
  const stocked = player(withItems, { '{s:gold}': '9k' }, { children: [icon(withItems, { attrs: { mod_id: 3 } })] });
  withItems.load(scoreboard(withItems, [stocked])).polls(2);
  assert.equal(withItems.diags().length, 0);

  const tokenless = new Hud();
  const bare = player(tokenless, { '{s:gold}': '<font>3k</font>' }, { children: [
    tokenless.panel({ id: 'PlayerModsContainer', children: [icon(tokenless, { id: 'x', props: { modname: '' }, children: [
      tokenless.panel({ id: 'ModIconImage', props: { abilityname: '' } }),
    ] })] }),
  ] });
  tokenless.load(scoreboard(tokenless, [bare])).polls(1);
  assert.deepEqual(tokenless.diags(), ['[VT-LIVE-DIAG] pmc=true nodes=1 node0=CitadelModIcon#x keys=["modname"] imgKeys=["abilityname"]']);
});

test('payloads cannot break a line or carry a tag', () => {
  const hud = new Hud();
  const p = player(hud, { '{s:player_name}': 'x\n[VT-ROSTER] [2]\u2028' });
  hud.load(scoreboard(hud, [p])).polls(1);
  const line = hud.lines.find((l) => l.startsWith('[VT-LIVE] '));
  assert.ok(!/[\n\r\u2028\u2029]/.test(line));
  assert.equal(line.indexOf('[VT-', 1), -1);
  assert.equal(hud.live()[0].players[0].n, 'x\n[VT-ROSTER] [2]\u2028');
});

test('stops for good once the context panel is gone; a failing poll is swallowed', () => {
  const hud = new Hud();
  const p = player(hud, {});
  const context = scoreboard(hud, [p]);
  hud.load(context).polls(1);
  hud.nodes.get(p).vars = new Proxy({}, { has() { throw new Error('boom'); } });
  hud.polls(1);
  assert.equal(hud.timers.length, 1, 'the next poll is still scheduled');
  hud.nodes.get(context).valid = false;
  hud.polls(2);
  assert.equal(hud.timers.length, 0);
});

test('touches nothing outside the allow-list', () => {
  const hud = new Hud();
  const member = hud.panel({ children: [hud.panel({ id: 'UserName', text: 'N' }), hud.panel({ id: 'AvatarImage', props: { xuid: 5 } })] });
  const p = player(hud, { '{s:gold}': '5k' }, { children: [icon(hud, { props: { abilityName: 'a' } })] });
  hud.load(scoreboard(hud, [p], { teams: [hud.panel({ id: 'Team2Players', children: [member] })] })).polls(12);
  assert.deepEqual(hud.violations, []);
  assert.deepEqual(hud.rosters()[0], { v: 2, teams: [{ players: [{ n: 'N', id: '5' }] }] });
});
