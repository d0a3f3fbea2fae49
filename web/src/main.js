// Entry of the page: the kit's base stylesheet (each module brings its own after it), Monaco's
// worker routing (before any editor exists), then the boot sequence.
import './kit/base.css';
import './workspace/editor/monaco_workers.js';
import { createPage } from './app/boot.js';

createPage(document).boot();
