// The processes a page benchmark watches: the web process of the program under test and its
// resident memory.
import fs from 'node:fs';

// The web process of the program under test: the WebKitWebProcess below the driver.
export function webProcessPid(driverPid) {
  const parentOf = (pid) => {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    } catch {
      return 0;
    }
  };
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let comm = '';
    try {
      comm = fs.readFileSync(`/proc/${entry}/comm`, 'utf8').trim();
    } catch {
      continue;
    }
    if (!comm.startsWith('WebKitWebProces')) continue;
    for (let p = Number(entry); p > 1; p = parentOf(p)) if (p === driverPid) return Number(entry);
  }
  return null;
}

// Resident memory in MB.
export const rssMb = (pid) => {
  const m = fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+) kB/);
  return m ? Number(m[1]) / 1024 : NaN;
};
