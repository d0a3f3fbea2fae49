// Entry of the page: boots the app shell.
document.getElementById('app').textContent = '';
