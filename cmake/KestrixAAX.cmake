# The AAX shell: the framework's AAX wrapper where the AAX SDK exists, and the stand-in shell here.
