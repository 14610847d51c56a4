// First: the editor's modules check for idle callbacks as they load.
import './lib/idle';
import { mount } from 'svelte';
import './app.css';
import App from './App.svelte';
import * as bridge from './lib/bridge';
import { selfTest } from './selftest';

declare global {
  interface Window {
    /** The bridge module, for browser tests that call adapters from the page. */
    __tarnwickBridge?: typeof bridge;
  }
}

const target = document.getElementById('app');
if (!target) {
  throw new Error('index.html lost its #app element');
}

const query = new URLSearchParams(window.location.search);
if (query.get('e2e') === '1') {
  // Browser tests drive the adapters themselves; page scripts could reach the
  // same shell calls anyway, so this opens nothing new.
  window.__tarnwickBridge = bridge;
}

// The workspace's start-up call goes out now, while the page is built: its
// answer is usually there by the time the workspace asks for it.
if (query.get('selftest') !== '1' && !query.has('browse')) bridge.askStartupEarly();

// Marks of the start-up timeline (bench/desktop_startup.sh prints them).
performance.mark('script');
if (query.get('selftest') === '1') {
  void selfTest(target);
} else {
  mount(App, { target });
  performance.mark('mounted');
}
