// QR codes of the links printed on sheets and shown on screen: level M, the smallest version that
// holds the text, numeric, alphanumeric or byte mode (UTF-8), the mask the
// penalty rule picks, and a quiet zone of two modules.
import encodeQR from '@paulmillr/qr';

/** The module matrix, quiet zone included; true is dark. */
export const qr_matrix = (text: string): boolean[][] => encodeQR(text, 'raw', { ecc: 'medium', border: 2 });

/** One path over the dark modules, one unit per module. */
export function qr_path(matrix: readonly (readonly boolean[])[]): string {
  let d = '';
  matrix.forEach((row, y) => {
    // Runs of dark modules in a row are one rectangle each: a shorter path.
    for (let x = 0; x < row.length; x++) {
      if (!row[x]) continue;
      let end = x;
      while (end + 1 < row.length && row[end + 1]) end++;
      d += `M${x} ${y}h${end - x + 1}v1h-${end - x + 1}z`;
      x = end;
    }
  });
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
