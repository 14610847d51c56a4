import { mount } from 'svelte';
import App from './App.svelte';

const target = document.getElementById('app');
if (!target) {
  throw new Error('index.html lost its #app element');
}

export default mount(App, { target });
