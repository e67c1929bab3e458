import { describe, expect, it } from 'vitest';

import { renderSplashPage } from './splash-page';

const style = '<style nonce="__VANTO_STYLE_NONCE__">p{}</style>';
const slot = '<script>__VANTO_SPLASH_SCRIPT__</script>';

describe('renderSplashPage', () => {
  it('fills the one script slot and keeps the rest byte for byte', () => {
    const template = `<head>${style}</head><body><p>$&</p>${slot}</body>`;
    expect(renderSplashPage(template, 'go("$&");\n')).toBe(`<head>${style}</head><body><p>$&</p><script>go("$&");\n</script></body>`);
  });

  it.each([
    ['no script slot', `${style}<script>other()</script>`],
    ['a second script', `${style}${slot}<script src="/x.js"></script>`],
    ['a second script in another case', `${style}${slot}<SCRIPT>x()</SCRIPT>`],
    ['no style element', slot],
    ['a style element without the nonce token', `<style>p{}</style>${slot}`],
    ['a second style element', `${style}<style>b{}</style>${slot}`],
  ])('refuses a template with %s', (_, template) => {
    expect(() => renderSplashPage(template, 'go();')).toThrow(/splash\.html must hold exactly one/);
  });

  it.each([
    ['an end tag', 'a("</script>");', /end or escape/],
    ['an end tag in capitals', 'a("</SCRIPT ");', /end or escape/],
    ['a comment opener', 'a("<!--");', /end or escape/],
    ['a start tag', 'a("<script>");', /end or escape/],
    ['the style nonce token', 'a("__VANTO_STYLE_NONCE__");', /placeholder token/],
    ['the script nonce token', 'a("__VANTO_SCRIPT_NONCE__");', /placeholder token/],
  ])('refuses a script holding %s', (_, script, error) => {
    expect(() => renderSplashPage(`${style}${slot}`, script)).toThrow(error);
  });
});
