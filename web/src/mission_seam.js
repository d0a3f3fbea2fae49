// Where the mission-control page plugs into the boot module. `createMissionControl` (host) must
// return its handle {setVisible (shown), isVisible ()}; while it is null the page has no
// mission control and the IDE half stays visible.
export const createMissionControl = null;
