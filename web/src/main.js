// Entry of the page: the stylesheet, Monaco's worker routing (before any editor exists), then
// the boot sequence.
import '../styles.css';
import './monaco_workers.js';
import { createPage } from './boot.js';

createPage(document).boot();
