import { describe, expect, it } from 'vitest';

import { is_lan_base, is_private_host } from './addresses';

describe('which hosts and addresses count as the LAN', () => {
  it.each([
    ['vanto-hall.local', true],
    ['192.168.0.5', true],
    ['10.1.2.3', true],
    ['172.16.0.1', true],
    ['172.31.255.1', true],
    ['172.32.0.1', false],
    ['172.15.0.1', false],
    ['127.0.0.1', true],
    ['localhost', true],
    ['[::1]', true],
    ['example.com', false],
    ['192.168.0.5.example.com', false],
    ['8.8.8.8', false],
  ])('host %s → %s', (host, yes) => expect(is_private_host(host)).toBe(yes));

  it.each([
    ['http://hall.local/', true],
    ['http://172.20.1.2:50180', true],
    ['https://hall.local/', false],
    ['http://172.32.1.2:50180', false],
    ['http://hall.local/api', false],
    ['http://u:p@hall.local/', false],
    ['http://hall.local/?x=1', false],
    ['http://hall.local/#a', false],
    ['not a url', false],
  ])('base %s → %s', (base, yes) => expect(is_lan_base(base)).toBe(yes));
});
