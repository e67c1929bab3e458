// The inline script of splash.html: it runs at the end of the body.
import { startSplash } from './controller';

startSplash(document);
