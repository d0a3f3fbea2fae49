// Entry of the page: the stylesheet, Monaco's worker routing (before any editor exists), then
// the boot sequence.
import '../styles.css';
import './workspace/editor/monaco_workers.js';
import { createPage } from './app/boot.js';

createPage(document).boot();
