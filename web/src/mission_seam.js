// Where the mission-control page plugs into the boot module: `createMissionControl` (host)
// returns its handle {setVisible (shown), isVisible (), dispose ()}.
import { MissionControl } from './mission.js';

export const createMissionControl = MissionControl;
