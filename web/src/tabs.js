// The output's tabs: one panel shown at a time, the tab chosen by a click, or from the keyboard
// by the arrow keys, Home and End among the tabs in sight.
import { $ } from './page.js';

// Sets up the tabs; `onSelect(tab)` hears of each tab chosen, once its panel shows. Returns the
// function that chooses a tab.
export function makeTabs(onSelect) {
  const tabs = [...document.querySelectorAll('[role="tab"]')];
  function selectTab(tab) {
    for (const t of tabs) {
      const on = t === tab;
      t.setAttribute('aria-selected', String(on));
      t.tabIndex = on ? 0 : -1;
      $(t.getAttribute('aria-controls')).hidden = !on;
    }
    onSelect(tab);
  }
  for (const tab of tabs) {
    tab.addEventListener('click', () => selectTab(tab));
    tab.addEventListener('keydown', (e) => {
      const shown = tabs.filter((t) => !t.hidden);
      const i = shown.indexOf(tab);
      const next = { ArrowRight: i + 1, ArrowLeft: i - 1, Home: 0, End: shown.length - 1 }[e.key];
      if (next === undefined) return;
      e.preventDefault();
      const target = shown[(next + shown.length) % shown.length];
      selectTab(target);
      target.focus();
    });
  }
  return selectTab;
}
