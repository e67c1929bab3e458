// QR codes of links shown on screen and printed: level M, a quiet border of
// two modules, drawn as dark squares on white.
import encodeQR from '@paulmillr/qr';

/** The module matrix, border included (true is dark). */
export const qr_matrix = (text: string): boolean[][] => encodeQR(text, 'raw', { ecc: 'medium', border: 2 });

/** One path of the dark modules, one unit per module. */
export function qr_path(matrix: readonly (readonly boolean[])[]): string {
  let d = '';
  matrix.forEach((row, y) => row.forEach((dark, x) => dark && (d += `M${x} ${y}h1v1h-1z`)));
  return d;
}

/** The code as an SVG file's text. */
export function qr_svg(text: string, size = 512): string {
  const m = qr_matrix(text);
  const n = m.length;
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 ${n} ${n}" shape-rendering="crispEdges">` +
    `<rect width="${n}" height="${n}" fill="#fff"/><path d="${qr_path(m)}" fill="#111111"/></svg>`
  );
}
