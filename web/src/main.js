// Entry of the page: loads the stylesheet and runs the boot module.
import '../styles.css';
import './boot.js';
