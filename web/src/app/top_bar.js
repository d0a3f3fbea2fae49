// The bar above both halves of the window: the switch between mission control and the IDE (its
// active button follows mission control's visibility), the terminal button, the kill-switch
// indicator (from the core's queue snapshots) and the hotkey hint.
import { ApiClient } from '../kit/core.js';
import { CORE_EVENTS, PAGE_EVENTS, onCore, onPage } from '../kit/events.js';
import './top_bar.css';

const MARKUP =
  '<div class="mc-topbar-nav">' +
  '<button class="mc-nav-btn nav-mc" data-view="mc" title="Mission Control (Ctrl+M)">' +
  '<span class="mc-topbar-logo">🛰</span><span>Mission Control</span></button>' +
  '<button class="mc-nav-btn nav-ide active" data-view="ide" title="Espace de travail (Ctrl+M)">' +
  '<span class="mc-topbar-logo">⌨</span><span>IDE</span></button>' +
  '<button class="mc-nav-btn nav-term" id="nav-term" title="Terminal (Ctrl+Shift+5)">' +
  '<span class="mc-topbar-logo">💻</span><span>Terminal</span></button>' +
  '</div>' +
  '<div class="mc-topbar-right">' +
  '<span class="mc-kill-ind" id="mc-kill-ind" hidden>⛔ kill-switch</span>' +
  '<span class="mc-topbar-hint">Ctrl+M</span>' +
  '</div>';

// Inserts the bar into `host` before `options.before`; onShowMission(shown) and onTerminal() are
// the buttons' actions.
export function TopBar(host, { before = null, onShowMission, onTerminal }, { api = ApiClient } = {}) {
  const doc = host.ownerDocument;
  const bar = doc.createElement('header');
  bar.className = 'mc-topbar';
  bar.innerHTML = MARKUP;
  host.insertBefore(bar, before);
  const navMc = bar.querySelector('.nav-mc');
  const navIde = bar.querySelector('.nav-ide');
  const kill = bar.querySelector('#mc-kill-ind');
  const setKillSwitch = (on) => {
    kill.hidden = !on;
  };

  navMc.addEventListener('click', () => onShowMission(true));
  navIde.addEventListener('click', () => onShowMission(false));
  bar.querySelector('#nav-term').addEventListener('click', () => onTerminal());

  const ends = [
    onPage(
      PAGE_EVENTS.missionVisibility,
      (shown) => {
        navMc.classList.toggle('active', shown === true);
        navIde.classList.toggle('active', shown !== true);
      },
      doc.defaultView,
    ),
    onCore(CORE_EVENTS.mcQueue, (queue) => setKillSwitch(Boolean(queue?.kill_switch))),
  ];
  api.mcListQueue().then(
    (snapshot) => setKillSwitch(Boolean(snapshot?.kill_switch)),
    () => {},
  );

  return {
    bar,
    dispose() {
      for (const end of ends) end();
      bar.remove();
    },
  };
}
