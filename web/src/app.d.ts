// Ambient types of the app (SvelteKit reads the App namespace).
declare global {
  namespace App {}
}

export {};
