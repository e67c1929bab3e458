// The download card's choices: one installer per system, the visitor's first.

export type System = 'mac' | 'windows' | 'linux';

export const INSTALLERS: Record<System, string> = {
  mac: 'vanto.dmg',
  windows: 'vanto-setup.exe',
  linux: 'vanto.AppImage',
};

export function visitor_system(userAgent: string): System {
  if (/windows/i.test(userAgent)) return 'windows';
  if (/linux/i.test(userAgent) && !/android/i.test(userAgent)) return 'linux';
  return 'mac';
}

export const installer_url = (base: string, system: System): string => `${base}/app/latest/${INSTALLERS[system]}`;
