import { describe, expect, it } from 'vitest';

import { display_name, split_name } from './names';

describe('split_name', () => {
  it.each([
    ['Ada OKAFOR', 'Ada', 'OKAFOR'],
    ['OKAFOR Ada', 'Ada', 'OKAFOR'],
    ['Jean de la Tour', 'Jean', 'de la Tour'],
    ['Jan van der Berg', 'Jan', 'van der Berg'],
    ['Dr Ann Lee', 'Dr Ann', 'Lee'],
    ['dr. Lee', 'dr.', 'Lee'],
    ['Okafor', '', 'Okafor'],
    ['  Mary   Ann  Smith ', 'Mary Ann', 'Smith'],
    ['Aoife Ó SÚILLEABHÁIN', 'Aoife', 'Ó SÚILLEABHÁIN'],
    ['ADA OKAFOR', 'ADA', 'OKAFOR'],
    ['JEAN DE LA TOUR', 'JEAN', 'DE LA TOUR'],
    ['De Smet', 'De', 'Smet'],
    ['Ann B. Lee', 'Ann B.', 'Lee'],
  ])('%s', (text, given, family) => {
    expect(split_name(text)).toEqual({ given, family });
  });
});

describe('display_name', () => {
  it.each([
    [{ given: 'jean-pierre', family: 'dupont' }, 'Jean-Pierre DUPONT'],
    [{ given: 'JEAN-PIERRE', family: 'Dupont' }, 'Jean-Pierre DUPONT'],
    [{ given: 'Ann', family: 'McDonald' }, 'Ann MCDONALD'],
    [{ given: "o'neill", family: 'x' }, "O'Neill X"],
    [{ given: 'Aoife', family: 'Ó Súilleabháin' }, 'Aoife Ó SÚILLEABHÁIN'],
    [{ given: 'Ó', family: 'Lee' }, 'Ó LEE'],
    [{ given: 'Mary - Ann', family: 'Lee' }, 'Mary Ann LEE'],
    [{ given: '', family: 'de la tour' }, 'De La Tour'],
    [{ given: '', family: 'McDonald' }, 'McDonald'],
    [{ given: 'DeShawn', family: 'le' }, 'DeShawn LE'],
  ])('%j', (value, expected) => {
    expect(display_name(value)).toBe(expected);
  });
});
