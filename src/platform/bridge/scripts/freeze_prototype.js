// Page code can no longer add to or change what every object inherits.
Object.freeze(Object.prototype);
