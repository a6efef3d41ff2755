import Kestrove.Composer

// The composer's queue panel as a file of this module, so that the remote composer's
// loader makes it from here and reaches the composer only through its module.
PromptQueuePanel {}
