// The states mission control gives an agent in the middle of a turn: closing its tab, its
// project or the window stops it and loses that turn, so the user is asked first.
const BUSY_STATES = new Map([
  ['working', 'Il travaille encore'],
  ['waiting_confirmation', 'Il attend une confirmation'],
  ['waiting_input', 'Il attend une réponse'],
]);

export const isBusy = (state) => BUSY_STATES.has(state);

// The question asked before closing the tab `title` of an agent in `state`; null when nothing is
// lost.
export function closeAgentQuestion(title, state) {
  const doing = BUSY_STATES.get(state);
  if (!doing) return null;
  return {
    title: `Fermer l'agent ${title} ?`,
    message: `${doing} : le fermer l'arrête et perd son tour en cours.`,
    okLabel: 'Fermer',
    danger: true,
  };
}

// The question asked before `closing` (the window, a project) ends `count` agents in the middle of
// a turn; null when none is.
function stopAgentsQuestion(count, title, closing) {
  if (!(count > 0)) return null;
  const message =
    count === 1
      ? `Un agent travaille ou attend une confirmation : ${closing} l'arrête et perd son tour en cours.`
      : `${count} agents travaillent ou attendent une confirmation : ${closing} les arrête et perd leur tour en cours.`;
  return { title, message, okLabel: 'Fermer', danger: true };
}

export function closeWindowQuestion(count) {
  return stopAgentsQuestion(count, 'Fermer la fenêtre ?', 'fermer la fenêtre');
}

// Before the project `name` closes with the agents it would end.
export function closeProjectQuestion(name, count) {
  return stopAgentsQuestion(count, `Fermer le projet ${name} ?`, 'fermer le projet');
}
